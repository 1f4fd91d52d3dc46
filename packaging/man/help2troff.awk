# Turns a program's help text into a manual page (troff, man macros). The help
# text is the markup: kvlctl's page is made from what `kvlctl --help` prints, and
# kvl-utility's from a text file written the same way.
#
#   awk -f help2troff.awk -v name=kvlctl -v summary="..." -v date=2026-12-16 \
#       -v source="KVL USB Utility 1.0.0" HELP [MORE...]
#
# The shape it reads:
#   Usage: NAME ARGS...          the synopsis; further lines indented under it too
#   a paragraph                  the description until the first heading
#   Heading:                     a section (COMMANDS, OPTIONS, ...)
#   Heading: text                a section holding one paragraph
#     term    description        an entry: two spaces, the term, two or more spaces
#     term alone                 an entry whose description starts on the next line
#                 continued      deeper-indented lines continue the entry
#   See also: prog(1), ...       names in that form are set in bold
# Blank lines separate paragraphs.

function esc(s) {
    gsub(/\\/, "\\e", s)
    return s
}

# Prose: options and program references ("kvlctl(1)") in bold.
function prose(s,    out, n, i, words, word, pre, opt) {
    n = split(esc(s), words, / /)
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        if (match(word, /^[("]?--?[a-z][a-z-]*/)) {
            pre = word
            sub(/--?[a-z].*$/, "", pre)
            opt = substr(word, length(pre) + 1, RLENGTH - length(pre))
            word = pre "\\fB" dashes(opt) "\\fR" substr(word, RLENGTH + 1)
        } else if (word ~ /^[a-z][a-z0-9-]*\([1-8]\)/) {
            sub(/^[a-z][a-z0-9-]*/, "\\fB&\\fR", word)
        }
        out = out (i > 1 ? " " : "") nohyphen(word)
    }
    return out
}

# An option's dashes are minus signs, so that it can be searched and pasted.
function dashes(s) {
    gsub(/-/, "\\-", s)
    return s
}

# A term or synopsis line: options and its first word (program, command,
# variable) in bold, upper-case placeholders (KIND, FILE|DIR/) and paths in
# italics.
function term(s,    out, n, i, words, word, pre, core, post) {
    n = split(esc(s), words, / +/)
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        match(word, /^[[(]*/)
        pre = substr(word, 1, RLENGTH)
        core = substr(word, RLENGTH + 1)
        match(core, /[])|,]*$/)
        post = substr(core, RSTART)
        core = substr(core, 1, RSTART - 1)
        if (core ~ /^--?[A-Za-z0-9]/)
            core = "\\fB" dashes(core) "\\fR"
        else if (core ~ /^\// || core ~ /^[A-Z][A-Z0-9|\/.]*$/)
            core = "\\fI" core "\\fR"
        else if (i == 1 && core != "")
            core = "\\fB" core "\\fR"
        else if (core ~ /^[A-Z][A-Z0-9_|\/.]*$/)
            core = "\\fI" core "\\fR"
        out = out (i > 1 ? " " : "") nohyphen(pre core post)
    }
    return out
}

# A file name, a path, an option or a word with a hyphen is never hyphenated:
# "\%" in front.
function nohyphen(word) {
    if (word ~ /\// || word ~ /[A-Za-z0-9][.-][A-Za-z0-9]/ || word ~ /\\-/)
        return "\\%" word
    return word
}

function line_out(s) {
    if (s ~ /^[.']/)
        s = "\\&" s
    print s
}

function flush_entry() {
    if (entry_term != "") {
        print ".TP"
        line_out(term(entry_term))
        if (entry_text != "")
            line_out(prose(entry_text))
    }
    entry_term = ""
    entry_text = ""
}

function heading(h) {
    flush_entry()
    h = toupper(h)
    print ".SH " h
    in_synopsis = 0
    started = 1
    after_blank = 0
}

BEGIN {
    if (name == "" || summary == "") {
        print "help2troff.awk: set name and summary" > "/dev/stderr"
        exit 2
    }
    print ".\\\" Made by help2troff.awk from the program's help text; edit that, not this."
    if (section == "") section = 1
    printf ".TH %s %s \"%s\" \"%s\" \"%s\"\n", toupper(name), section, date, source, section == 8 ? "System Administration" : "User Commands"
    print ".SH NAME"
    print name " \\- " esc(summary)
    after_blank = 1
}

{
    sub(/\r$/, "")
    sub(/[ \t]+$/, "")
}

/^Usage: / {
    heading("Synopsis")
    in_synopsis = 1
    first_usage = 1
    sub(/^Usage: +/, "")
}

in_synopsis && /^ +[^ ]/ { sub(/^ +/, "") }

in_synopsis && $0 != "" {
    if (!first_usage)
        print ".br"
    first_usage = 0
    line_out(term($0))
    next
}

$0 == "" {
    flush_entry()
    if (in_synopsis) {
        in_synopsis = 0
        print ".SH DESCRIPTION"
        described = 1
        after_blank = 0
        next
    }
    after_blank = 1
    next
}

# "Heading:" alone, or "Heading: text" opening a paragraph.
/^[A-Z][A-Za-z ]*:$/ || (after_blank && /^[A-Z][a-z]*( [a-z]+)?: [^ ]/) {
    h = $0
    sub(/:.*/, "", h)
    heading(h)
    rest = $0
    sub(/^[^:]*: */, "", rest)
    if (rest != "")
        line_out(prose(rest))
    next
}

# An entry's term, and its description when it stands on the same line.
/^  [^ ]/ {
    flush_entry()
    line = substr($0, 3)
    split_at = match(line, /   *[^ ]/)
    if (split_at) {
        entry_term = substr(line, 1, split_at - 1)
        entry_text = substr(line, split_at)
        sub(/^ +/, "", entry_text)
    } else {
        entry_term = line
    }
    after_blank = 0
    next
}

# Deeper lines continue the entry.
/^   / && entry_term != "" {
    text = $0
    sub(/^ +/, "", text)
    entry_text = entry_text (entry_text == "" ? "" : " ") text
    next
}

{
    flush_entry()
    if (!started) {
        print ".SH DESCRIPTION"
        started = 1
    } else if (after_blank) {
        print ".PP"
    }
    after_blank = 0
    line_out(prose($0))
}

END { flush_entry() }

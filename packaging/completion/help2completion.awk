# Writes kvlctl's completion for bash, zsh or fish: the commands and options
# that `kvlctl --help` lists, put in front of the completion functions
# (kvlctl.bash.in, kvlctl.zsh.in, kvlctl.fish.in). A command or option added to
# the help text is completed without a change here. bash and zsh read the
# tables as arrays, fish as lists.
#
#   awk -v shell=bash|zsh|fish -f help2completion.awk HELP TEMPLATE > kvlctl
#
# From the help text it reads the "Commands:" section and the sections of
# options, each up to the next line that starts in the first column. An entry
# is a line indented by two spaces:
#   read KIND [--slot N]     a command and the placeholder of its argument
#   -y, --yes                options, the same option under each name
#   --device PATH            an option and the placeholder of its value
# Deeper lines continue an entry. Under a command, "Options: --slot, --output."
# names the options only that command takes; they are listed under "Options of
# some commands:". The options of any other section go with every command.

function quote(s) {
    if (shell == "fish") {
        gsub(/\\/, "\\\\", s)
        gsub(/'/, "\\'", s)
    } else
        gsub(/'/, "'\\''", s)
    return "'" s "'"
}

# One table: "name=(words)" for bash and zsh, "set -g name words" for fish.
function table(name, words) {
    if (shell == "fish")
        print "set -g " name (words == "" ? "" : " " words)
    else
        print name "=(" words ")"
}

FNR == NR {
    sub(/\r$/, "")
    if ($0 ~ /^[^ ]/) {
        section = $0 == "Commands:" ? "commands" : \
                  $0 == "Options of some commands:" ? "some" : \
                  $0 ~ /^Options( of every command)?:$/ ? "options" : ""
        listing = 0
        next
    }
    if (section == "commands" && $0 ~ /^   +[^ ]/ && current != "") {
        line = $0
        sub(/^ +/, "", line)
        if (line ~ /^Options:/) {
            listing = 1
            sub(/^Options:/, "", line)
        }
        if (listing) {
            n = split(line, words, /[ ,.]+/)
            for (i = 1; i <= n; i++)
                if (words[i] ~ /^-/)
                    own[current] = own[current] " " words[i]
        }
        next
    }
    if ($0 !~ /^  [^ ]/ || section == "")
        next
    entry = substr($0, 3)
    sub(/   *[^ ].*$/, "", entry) # the description beside it
    if (section == "commands") {
        n = split(entry, words, / +/)
        current = words[1]
        listing = 0
        commands = commands " " quote(words[1])
        order[++ncommands] = words[1]
        argument = words[2]
        gsub(/[][]/, "", argument)
        if (n > 1 && argument ~ /^[A-Z]/)
            arguments = arguments " " quote(words[1] "=" argument)
    } else {
        gsub(/,/, " ", entry)
        n = split(entry, words, / +/)
        first = count + 1
        placeholder = ""
        for (i = 1; i <= n; i++) {
            if (words[i] ~ /^-/) {
                # --name=VALUE written in one word
                if (index(words[i], "=") && placeholder == "")
                    placeholder = substr(words[i], index(words[i], "=") + 1)
                sub(/=.*/, "", words[i])
                names[++count] = words[i]
                everywhere[count] = section == "options"
            } else if (placeholder == "")
                placeholder = words[i]
        }
        for (i = first; i <= count; i++) {
            held[i] = placeholder
            group[names[i]] = first
            last[first] = count
        }
    }
    next
}

# Every name of the option that `name` is one name of: "-o --output" for --output.
function all_names(name,    g, i, out) {
    if (!(name in group))
        return name
    g = group[name]
    out = ""
    for (i = g; i <= last[g]; i++)
        out = out (out == "" ? "" : " ") names[i]
    return out
}

/^# @TABLES@$/ {
    written = 1
    if (commands == "" || count == 0) {
        print "help2completion.awk: no commands or no options in the help text" > "/dev/stderr"
        exit 1
    }
    print "# From `kvlctl --help` at build time: the commands, the placeholder of each"
    print "# command's argument, the options of every command, the options each command"
    print "# takes besides, and the placeholder of each option's value."
    table("_kvlctl_commands", substr(commands, 2))
    table("_kvlctl_arguments", substr(arguments, 2))
    line = ""
    values = ""
    for (i = 1; i <= count; i++) {
        if (everywhere[i])
            line = line " " quote(names[i])
        if (held[i] != "")
            values = values " " quote(names[i] "=" held[i])
    }
    table("_kvlctl_options", substr(line, 2))
    line = ""
    for (c = 1; c <= ncommands; c++) {
        if (own[order[c]] == "")
            continue
        n = split(substr(own[order[c]], 2), words, / /)
        takes = ""
        for (i = 1; i <= n; i++)
            takes = takes (i > 1 ? " " : "") all_names(words[i])
        line = line " " quote(order[c] "=" takes)
    }
    table("_kvlctl_command_options", substr(line, 2))
    table("_kvlctl_values", substr(values, 2))
    next
}

{ print }

END {
    if (!written) {
        print "help2completion.awk: usage: awk -f help2completion.awk HELP TEMPLATE" > "/dev/stderr"
        exit 1
    }
}

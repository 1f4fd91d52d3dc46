# Writes kvlctl's bash completion: the commands and options that `kvlctl --help`
# lists, put in front of the completion function (kvlctl.bash.in). A command or
# option added to the help text is completed without a change here.
#
#   awk -f help2completion.awk HELP TEMPLATE > kvlctl
#
# From the help text it reads the "Commands:" and "Options:" sections, each up to
# the next line that starts in the first column. An entry is a line indented by
# two spaces:
#   read KIND [--slot N]     a command and the placeholder of its argument
#   -y, --yes                options, the same option under each name
#   --device PATH            an option and the placeholder of its value

function quote(s) {
    gsub(/'/, "'\\''", s)
    return "'" s "'"
}

FNR == NR {
    sub(/\r$/, "")
    if ($0 ~ /^[^ ]/) {
        section = $0 == "Commands:" ? "commands" : $0 == "Options:" ? "options" : ""
        next
    }
    if ($0 !~ /^  [^ ]/ || section == "")
        next
    entry = substr($0, 3)
    sub(/   *[^ ].*$/, "", entry) # the description beside it
    if (section == "commands") {
        n = split(entry, words, / +/)
        commands = commands " " quote(words[1])
        if (n > 1 && words[2] ~ /^[A-Z]/)
            arguments = arguments " " quote(words[1] "=" words[2])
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
            } else if (placeholder == "")
                placeholder = words[i]
        }
        for (i = first; i <= count; i++)
            held[i] = placeholder
    }
    next
}

/^# @TABLES@$/ {
    written = 1
    if (commands == "" || count == 0) {
        print "help2completion.awk: no commands or no options in the help text" > "/dev/stderr"
        exit 1
    }
    print "# From `kvlctl --help` at build time: the commands, the placeholder of each"
    print "# command's argument, the options and the placeholder of each option's value."
    print "_kvlctl_commands=(" substr(commands, 2) ")"
    print "_kvlctl_arguments=(" substr(arguments, 2) ")"
    line = ""
    values = ""
    for (i = 1; i <= count; i++) {
        line = line " " quote(names[i])
        if (held[i] != "")
            values = values " " quote(names[i] "=" held[i])
    }
    print "_kvlctl_options=(" substr(line, 2) ")"
    print "_kvlctl_values=(" substr(values, 2) ")"
    next
}

{ print }

END {
    if (!written) {
        print "help2completion.awk: usage: awk -f help2completion.awk HELP TEMPLATE" > "/dev/stderr"
        exit 1
    }
}

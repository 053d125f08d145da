#!/bin/bash
# Writes a bash completion for one executable from the options its --help lists: each option;
# after an option, its values as the help names them: file names for FILE (or OUTPUT, SOURCE),
# the listed words for a choice such as text|json, the one word of an option such as
# "--plug loopback", the 32 S1 settings for ADDR, and for LIST the names its description lists
# ("counters, loopback or both, comma-separated") one after another. Arguments that are no
# option complete to file names, or to the ARGUMENT-WORDS given (a program's commands). With
# AFTER and OTHER, every option of the other executable is offered too once AFTER is on the
# command line (vx420-selftest --sim takes every option of vx420dg-sim), but for the WITHOUT
# options, which the executable refuses though the other takes them (vx420-io has no speaker).
# With --first, the ARGUMENT-WORDS are a program's commands: only its first argument that is no
# option (nor an option's value) completes to them, the ones after it to file names
# (vx420-trace decode TRACE).
# A program whose words need more than a list (vx420-io's lines and counters) has its own
# completer in completion/NAME.bash beside this script: its NAME_arguments runs first and
# returns 1 where the generated part is to go on.
# Usage: make-completion.sh [--first] NAME EXECUTABLE OUTPUT [ARGUMENT-WORDS [AFTER OTHER [WITHOUT]]]
set -eu
first=""
if [ "${1:-}" = --first ]; then
    first=1
    shift
fi
name=$1 exe=$2 out=$3 words=${4:-} after=${5:-} other=${6:-} without=${7:-}
# The completion is written beside OUTPUT and renamed over it only when whole; a directory,
# FIFO or device at OUTPUT is refused and left alone.
if [ -e "$out" ] && [ ! -f "$out" ]; then
    echo "make-completion.sh: $out: is not a regular file; it is left alone" >&2
    exit 1
fi
tmp=$(mktemp "$out.tmp-XXXXXX")
trap 'rm -f "$tmp"' EXIT

# "--option" or "-o" and its one value word (FILE, N, text|json, PORT.BIT=LEVEL, loopback),
# each with the first line of its description, one per line: option, value, text, separated
# by the unit separator (a tab would fold an empty value away).
options_of() {
    "$1" --help 2>&1 |
        sed -nE 's/^[[:space:]]*(--?[a-z][a-z0-9-]*)( ([A-Za-z][A-Za-z.=|]*))?( [A-Z]+)*( {2,}(.*))?$/\1\x1f\3\x1f\6/p' |
        sort -u
}

# Every option the help names, at the start of a line or within one ("counter N --mode M").
option_names() {
    "$1" --help 2>&1 | grep -oE '(^|[[:space:][,(])(--[a-z][a-z0-9-]*|-[A-Za-z]\b)' | sed -E 's/^[[:space:][,(]+//' |
        sort -u
}

# The case arms that complete an option's value.
value_arms() {
    local option value text names
    while IFS=$'\x1f' read -r option value text; do
        case $value in
            '') continue ;;
            FILE | OUTPUT | SOURCE) echo "    $option) ${function}_files; return ;;" ;;
            ADDR) echo "    $option) ${function}_words \"$(seq -s ' ' 512 16 1008)\"; return ;;" ;;
            LIST)
                # "a, b or both, comma-separated": the names before " or ".
                names=$(printf '%s\n' "$text" | sed -nE 's/^([a-z]+(, [a-z]+)*) or .*/\1/p' | tr -d ',')
                if [ -n "$names" ]; then echo "    $option) ${function}_list \"$names\"; return ;;"; fi ;;
            *[a-z]\|[a-z]*) echo "    $option) ${function}_words \"$(echo "$value" | tr '|' ' ')\"; return ;;" ;;
            [a-z]*) echo "    $option) ${function}_words \"$value\"; return ;;" ;;
            # A number, a time, a line: nothing to offer, and no command word or file either.
            [A-Z]*) echo "    $option) COMPREPLY=(); return ;;" ;;
        esac
    done
}

function=_$(echo "$name" | tr -c 'a-z0-9\n' '_')
own_completer=$(dirname "$0")/completion/$name.bash
[ -f "$own_completer" ] || own_completer=""
own=$(options_of "$exe")
names=$(option_names "$exe" | tr '\n' ' ' | sed 's/ $//')
arms=$(printf '%s\n' "$own" | value_arms)
extra="" extra_arms=""
if [ -n "$after" ]; then
    # Theirs that are not ours already (--help, --trace), nor refused by this executable.
    theirs=$(options_of "$other")
    [ -z "$without" ] || theirs=$(printf '%s\n' "$theirs" | grep -vF -f <(printf '%s\x1f\n' $without) || true)
    extra=$(option_names "$other" | grep -vxF -f <(printf '%s\n' $names $without) | tr '\n' ' ' | sed 's/ $//')
    extra_arms=$(printf '%s\n' "$theirs" | value_arms)
fi
{
    echo "# bash completion for $name: the options its --help lists, and their values."
    echo "${function}_words() { mapfile -t COMPREPLY < <(compgen -W \"\$1\" -- \"\$cur\"); }"
    echo "# File names, each one word whatever it holds (spaces included)."
    echo "${function}_files() { compopt -o filenames; mapfile -t COMPREPLY < <(compgen -f -- \"\$cur\"); }"
    echo "# Names separated by commas: the ones not given yet, after those given."
    echo "${function}_list()"
    echo "{"
    echo "    local given=\"\" last=\$cur n"
    echo "    [[ \$cur == *,* ]] && given=\${cur%,*}, last=\${cur##*,}"
    echo "    COMPREPLY=()"
    echo "    for n in \$1; do"
    echo "        [[ ,\$given == *,\$n,* || \$n != \"\$last\"* ]] || COMPREPLY+=(\"\$given\$n\")"
    echo "    done"
    echo "}"
    [ -z "$own_completer" ] || cat "$own_completer"
    echo "$function()"
    echo "{"
    echo "    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]} options=\"$names\" word"
    [ -z "$own_completer" ] || echo "    ${function}_arguments && return"
    if [ -n "$after" ]; then
        echo "    for word in \"\${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do"
        echo "        [[ \$word == $after ]] && options=\"\$options $extra\" && break"
        echo "    done"
    fi
    echo "    case \$prev in"
    printf '%s\n' "$arms" "$extra_arms" | grep -v '^$' | awk '!seen[$1]++'
    echo "    esac"
    echo "    if [[ \$cur == -* ]]; then"
    echo "        ${function}_words \"\$options\""
    echo "    else"
    if [ -n "$words" ] && [ -n "$first" ]; then
        # The options that take a value: the word after one is no argument.
        # ("-o, --output FILE" names two).
        valued=$("$exe" --help 2>&1 |
            sed -nE 's/^[[:space:]]*((-[a-zA-Z]), )?(--?[a-z][a-z0-9-]*) [A-Za-z][A-Za-z.=|]*( .*)?$/\2 \3/p' |
            tr ' ' '\n' | grep -v '^$' | sort -u | tr '\n' '|' | sed 's/|$//')
        echo "        local arguments=0 value=\"\""
        echo "        for word in \"\${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do"
        echo "            if [[ -n \$value ]]; then value=\"\"; continue; fi"
        echo "            case \$word in"
        [ -z "$valued" ] || echo "            $valued) value=1 ;;"
        echo "            -*) ;;"
        echo "            *) arguments=\$((arguments + 1)) ;;"
        echo "            esac"
        echo "        done"
        echo "        if ((arguments == 0)); then ${function}_words \"$words\"; else ${function}_files; fi"
    elif [ -n "$words" ]; then
        echo "        ${function}_words \"$words\""
    else
        echo "        ${function}_files"
    fi
    echo "    fi"
    echo "}"
    echo "complete -F $function $name"
} > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$out"
trap - EXIT

#!/bin/sh
# Writes a bash completion for one executable from the options its --help lists: each option,
# file names after an option that takes a FILE (or OUTPUT, SOURCE), the listed words after one
# whose value is a choice such as text|json, and for arguments that are no option file names,
# or the words given for them (a program's commands).
# Usage: make-completion.sh NAME EXECUTABLE OUTPUT [ARGUMENT-WORDS]
set -eu
name=$1 exe=$2 out=$3 words=${4:-}
# The completion is written beside OUTPUT and renamed over it only when whole; a directory,
# FIFO or device at OUTPUT is refused and left alone.
if [ -e "$out" ] && [ ! -f "$out" ]; then
    echo "make-completion.sh: $out: is not a regular file; it is left alone" >&2
    exit 1
fi
tmp=$(mktemp "$out.tmp-XXXXXX")
trap 'rm -f "$tmp"' EXIT
help=$("$exe" --help 2>&1) || true

# "--option" or "-o", optionally followed by one value word: FILE, N, text|json, PORT.BIT=LEVEL.
pairs=$(printf '%s\n' "$help" |
    grep -oE '(^|[[:space:][,])--?[a-z][a-z0-9-]*( [A-Za-z][A-Za-z.=|]*)?' |
    sed -E 's/^[[:space:][,]+//' | sort -u)
options=$(printf '%s\n' "$pairs" | cut -d' ' -f1 | sort -u | tr '\n' ' ' | sed 's/ $//')
files="" choices=""
for pair in $(printf '%s\n' "$pairs" | tr ' ' '@'); do
    option=${pair%%@*}
    value=${pair#*@}
    [ "$value" = "$pair" ] && continue
    case $value in
        FILE|OUTPUT|SOURCE) files="$files${files:+|}$option" ;;
        *[a-z]\|[a-z]*) choices="$choices    $option) COMPREPLY=(\$(compgen -W \"$(echo "$value" | tr '|' ' ')\" -- \"\$cur\")); return ;;
" ;;
        [A-Z]*) : ;;
    esac
done
function=_$(echo "$name" | tr -c 'a-z0-9\n' '_')
{
    echo "# bash completion for $name: the options its --help lists."
    echo "$function()"
    echo "{"
    echo "    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}"
    echo "    case \$prev in"
    [ -n "$files" ] && echo "    $files) COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;"
    printf '%s' "$choices"
    echo "    esac"
    echo "    if [[ \$cur == -* ]]; then"
    echo "        COMPREPLY=(\$(compgen -W \"$options\" -- \"\$cur\"))"
    echo "    else"
    if [ -n "$words" ]; then
        echo "        COMPREPLY=(\$(compgen -W \"$words\" -- \"\$cur\"))"
    else
        echo "        COMPREPLY=(\$(compgen -f -- \"\$cur\"))"
    fi
    echo "    fi"
    echo "}"
    echo "complete -o filenames -F $function $name"
} > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$out"
trap - EXIT

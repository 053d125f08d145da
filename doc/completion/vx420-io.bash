# vx420-io's words that are no option, for its generated completion: the commands, the lines
# they name, the counters and their verbs, and the values of the commands' own options.
# Returns 1 where the generated part is to go on: an option being typed, or the value of one
# whose values it knows.
_vx420_io_arguments()
{
    local i word verb="" n=0 skip=0 lines
    case $prev in
        --dir) _vx420_io_list "A=out A=in B=out B=in C=out C=in Cl=out Cl=in Ch=out Ch=in"; return 0 ;;
        --mode) _vx420_io_words "0 1 2 3 4 5"; return 0 ;;
    esac
    [[ $cur == -* || " $_vx420_io_valued " == *" $prev "* ]] && return 1
    # The command being typed: the first command word since the start or the last "then", and how
    # many words of it came after; options and the values they take are passed over.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
        elif [[ $word == then ]]; then
            verb="" n=0
        elif [[ $word == -* ]]; then
            [[ $word != *=* && " $_vx420_io_valued " == *" $word "* ]] && skip=1
        elif [[ -z $verb ]]; then
            verb=$word n=0
        else
            ((n++))
        fi
    done
    lines="A B C Cl Ch"
    case $cur in
        [AaBbCc].*) lines=$(printf "${cur:0:1}.%s " 0 1 2 3 4 5 6 7) ;;
        [Pp][AaBbCc]*) lines=$(printf "${cur:0:2}%s " 0 1 2 3 4 5 6 7) ;;
        p) lines="pa pb pc" ;;
        P) lines="PA PB PC" ;;
    esac
    case $verb in
        "") _vx420_io_words "get set watch info counter" ;;
        counter)
            case $n in
                0) _vx420_io_words "0 1 2" ;;
                1) _vx420_io_words "read status" ;;
                *) _vx420_io_words "then" ;;
            esac ;;
        get | set | watch | info) _vx420_io_words "$lines$( ((n > 0)) && echo ' then')" ;;
        *) COMPREPLY=() ;;
    esac
    # A port's letter with P before it, or a dot after it, is half a name: no blank after it.
    [[ ${COMPREPLY[*]} == [Pp]? ]] && compopt -o nospace
    return 0
}
# The options that take a value, whose value is no command word.
_vx420_io_valued="--base --format --trace --plug --dir --count --timeout --edge --interval --mode --load --board-at
--clock --lines --dead-counter --stuck --short --open"
_vx420_io_valued=${_vx420_io_valued//$'\n'/ }

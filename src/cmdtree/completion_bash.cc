// The bash completion script.
#include "cmdtree/completion.h"

namespace cmdtree {
namespace {

// Works with bash 4.1 or later, with or without the bash-completion package. Nothing the user
// typed is evaluated: words are unquoted by __@ID@_unquote, and file names come from compgen.
constexpr std::string_view kScript = R"script(# bash completion for @NAME@
#
# Every TAB runs "@NAME@ @REQUEST@" followed by the words typed so far. The program
# answers with one candidate per line and a last line ":<directive>". Load it with:
#
#     source <(@NAME@ completion bash)

# Sets REPLY to the word $1 without its quoting ('...', "...", backslashes), as the shell would
# pass it on; an unfinished quote runs to the end of the word.
__@ID@_unquote() {
    local word=$1 out='' quote='' c
    local -i i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=''
            elif [[ $c == '\' && ${word:i+1:1} == [\"\\\$\`] ]]; then
                out+=${word:i+1:1}
                i+=1
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            out+=${word:i+1:1}
            i+=1
        else
            out+=$c
        fi
    done
    REPLY=$out
}

# Without bash-completion: sets words, cword and cur like _get_comp_words_by_ref -n =: does, by
# joining the pieces of COMP_WORDS that touch in the line ("--config", "=", "x").
__@ID@_get_words() {
    local line=${COMP_LINE:0:COMP_POINT} rest gap piece
    local -i i n=-1 pos=0
    words=()
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        piece=${COMP_WORDS[i]}
        rest=${line:pos}
        gap=${rest%%[![:space:]]*}
        pos+=${#gap}
        if ((n < 0)) || [[ -n $gap ]]; then
            n+=1
            words[n]=$piece
        else
            words[n]+=$piece
        fi
        pos+=${#piece}
    done
    # The cursor may stand inside the last word: only what comes before it counts.
    if ((pos > ${#line} && n >= 0)); then
        words[n]=${words[n]:0:${#words[n]}-(pos - ${#line})}
    fi
    if ((COMP_CWORD >= ${#COMP_WORDS[@]})); then
        n+=1
        words[n]=''
    fi
    cword=$n
    cur=${words[n]}
}

# Offers the directories that begin with the typed value and, unless $2 is empty, the files with
# one of the extensions in $2 (blank-separated). A value typed as --flag=value is completed after
# the "=".
__@ID@_files() {
    local value=$1 extensions=$2 prefix=''
    if [[ $value == --*=* ]]; then
        value=${value#*=}
        # Where "=" splits words, bash replaces only what follows it.
        [[ $COMP_WORDBREAKS == *=* ]] || prefix=${1%%=*}=
    fi
    __@ID@_unquote "$value"
    value=$REPLY
    # One pattern for every extension; compgen reads it with extglob, which is on only here.
    local pattern="!*.@(${extensions//[[:space:]]/|})" extglob_was_off=0
    local -a found
    shopt -q extglob || {
        extglob_was_off=1
        shopt -s extglob
    }
    mapfile -t found < <(
        compgen -d -- "$value"
        [[ -z $extensions ]] || compgen -f -X "$pattern" -- "$value"
    )
    ((extglob_was_off)) && shopt -u extglob
    if ((${#found[@]} == 0)); then
        compopt +o default 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=("${found[@]/#/$prefix}")
}

__@ID@_complete() {
    local cur words cword REPLY IFS=$' \t\n'
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        __@ID@_get_words
    fi

    local program
    __@ID@_unquote "${words[0]}"
    program=$REPLY
    [[ ${words[0]} == '~/'* ]] && program=$HOME/${program:2}
    local -a request=()
    local -i i
    for ((i = 1; i < cword; i++)); do
        __@ID@_unquote "${words[i]}"
        request+=("$REPLY")
    done
    __@ID@_unquote "$cur"
    request+=("$REPLY")

    # A failed or garbled answer leaves the shell's default completion.
    local out
    out=$("$program" @REQUEST@ "${request[@]}" 2>/dev/null) || return 0
    local directive=${out##*$'\n'}
    [[ $directive =~ ^:[0-9]+$ ]] || return 0
    directive=${directive:1}
    local -a lines=()
    [[ $out == *$'\n'* ]] && mapfile -t lines <<<"${out%$'\n'*}"

    if ((directive & 1)); then
        compopt +o default 2>/dev/null
        return 0
    fi
    if ((directive & 8)); then
        __@ID@_files "$cur" "${lines[*]}"
        return 0
    fi
    if ((directive & 16)); then
        __@ID@_files "$cur" ''
        return 0
    fi

    local line
    local -a names=() descriptions=()
    local -i width=0 described=0
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
            described=1
        else
            descriptions+=('')
        fi
        ((${#names[-1]} > width)) && width=${#names[-1]}
    done

    # bash cannot show descriptions beside candidates, so when it lists them (a second TAB) each
    # entry carries its description; the names still differ before any description starts, so
    # bash inserts nothing more than their common beginning.
    if ((described && ${#names[@]} > 1)) && [[ ${COMP_TYPE-} =~ ^(63|33|64)$ ]]; then
        local -i room=$((${COLUMNS:-80} - width - 5))
        local entry description
        for ((i = 0; i < ${#names[@]}; i++)); do
            description=${descriptions[i]}
            entry=${names[i]}
            if [[ -n $description ]] && ((room > 3)); then
                ((${#description} > room)) && description=${description:0:room-3}...
                printf -v entry '%-*s  (%s)' "$width" "${names[i]}" "$description"
            fi
            COMPREPLY+=("$entry")
        done
    else
        COMPREPLY=("${names[@]}")
    fi

    if declare -F __ltrim_colon_completions >/dev/null; then
        __ltrim_colon_completions "$cur"
    elif [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local colon_word=${cur%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$colon_word"}")
    fi
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    ((${#COMPREPLY[@]} == 0 && directive & 4)) && compopt +o default 2>/dev/null
    return 0
}

complete -o default -F __@ID@_complete @NAME@
)script";

}  // namespace

// FillTemplate does all the work, and `descriptions` changes nothing in the script but the request
// name: true asks with __complete, false with __completeNoDesc. For "my-app" the helpers become
// __my_app_complete and so on, while the last line still registers "my-app" itself. The helpers
// return results through bash's dynamic scoping: __@ID@_complete declares cur, words, cword and
// REPLY local, and __@ID@_get_words and __@ID@_unquote assign to those. Drop a name from that
// `local` and it leaks into the user's shell. The counters need `local -i`, since without it i+=1
// appends text and turns 3 into 31.
std::string BashScript(std::string_view root_name, bool descriptions) {
  // The raw string needs its "script" delimiter because the text contains a parenthesis followed
  // by a quote. In the script, $(...) strips the final newline, so "ruvo\tRun it\n:4\n" leaves
  // ":4" as the last line. An answer of ":4" alone has no newline, and the test before mapfile
  // keeps it from becoming a candidate. Bit 1 is tested first, so directive 9 offers nothing. IFS
  // starts with a space, so "${lines[*]}" passes "yaml json", which becomes !*.@(yaml|json). With
  // 80 columns and names up to 10 wide, room is 65 and the longest entry takes 79.
  return FillTemplate(kScript, root_name, descriptions);
}

}  // namespace cmdtree

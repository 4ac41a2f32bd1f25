// The zsh completion script.
#include "cmdtree/completion.h"

namespace cmdtree {
namespace {

// Usable both sourced (then `compdef _@NAME@ @NAME@`) and as the file _@NAME@ in $fpath, which
// compinit autoloads: then the file is the function's body, defines the function and calls it.
constexpr std::string_view kScript = R"script(#compdef @NAME@
# zsh completion for @NAME@
#
# Every TAB runs "@NAME@ @REQUEST@" followed by the words typed so far. The program
# answers with one candidate per line and a last line ":<directive>". Load it with:
#
#     source <(@NAME@ completion zsh); compdef _@NAME@ @NAME@

_@NAME@() {
    local program=${(Q)words[1]}
    [[ $words[1] == '~/'* ]] && program=$HOME/${program[3,-1]}
    local -a request
    request=("${(@Q)words[2,CURRENT-1]}" "${(Q)PREFIX}")

    # A failed or garbled answer leaves the default completion of file names.
    local out
    out=$("$program" @REQUEST@ "${request[@]}" 2>/dev/null) || { _files; return }
    local -a lines
    lines=("${(@f)out}")
    if [[ $lines[-1] != :<-> ]]; then
        _files
        return
    fi
    local -i directive=${lines[-1]#:}
    lines=("${(@)lines[1,-2]}")

    (( directive & 1 )) && return 1
    if (( directive & 24 )); then
        # A value typed as --flag=value is completed after the "=".
        [[ $PREFIX == --*=* ]] && compset -P 1 '*='
        # _path_files, unlike _files, never falls back to files the pattern left out.
        local -i ret=1
        if (( directive & 8 )); then
            _path_files -g "*.(${(j:|:)${(@b)lines}})" && ret=0
        fi
        _path_files -/ && ret=0
        return ret
    fi

    local line
    local -a candidates
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        if [[ $line == *$'\t'* ]]; then
            candidates+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
        else
            candidates+=("${line//:/\\:}")
        fi
    done
    if (( $#candidates )); then
        local -a suffix
        (( directive & 2 )) && suffix=(-S '')
        _describe -t @ID@ '@NAME@' candidates "${suffix[@]}"
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [[ $funcstack[1] == _@NAME@ ]]; then
    _@NAME@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@NAME@ @NAME@
fi
)script";

}  // namespace

// The script and the program share one number, a sum of directive bits, which the script tests in
// a fixed order: 1 stops without candidates, 8 and 16 complete paths (with 8 the answer's lines
// are file extensions), 2 keeps the shell from adding a space after a match, and 4 rules out file
// names when no candidates came. A line "ruvo" followed by ":4" thus offers ruvo, while ":4" alone
// offers nothing and ":0" alone falls back to file names.
std::string ZshScript(std::string_view root_name, bool descriptions) {
  // The script text has no branch for `descriptions`: it looks for a tab in each line and takes
  // what follows as the description. Colons in a name are escaped since _describe splits at the
  // first bare one.
  return FillTemplate(kScript, root_name, descriptions);
}

}  // namespace cmdtree

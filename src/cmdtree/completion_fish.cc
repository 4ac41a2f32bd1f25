// The fish completion script.
#include "cmdtree/completion.h"

namespace cmdtree {
namespace {

// fish shows the description after a tab in a candidate by itself. File names are listed by
// globbing the typed value, which fish never evaluates.
constexpr std::string_view kScript = R"script(# fish completion for @NAME@
#
# Every TAB runs "@NAME@ @REQUEST@" followed by the words typed so far. The program
# answers with one candidate per line and a last line ":<directive>". Load it with:
#
#     @NAME@ completion fish | source

# Prints the directories that begin with the typed word and, unless the mode is "dirs", the files
# that do: any of them for the mode "any", those with one of the extensions that follow for the
# mode "ext". A word typed as --flag=value is completed after the "=", and every candidate keeps
# the "--flag=" in front.
function __@ID@_files --argument-names mode word
    set -l extensions $argv[3..-1]
    set -l prefix ''
    set -l value $word
    if string match -qr -- '^--[^=]*=' $word
        set prefix (string replace -r -- '=.*' '=' $word)
        set value (string replace -r -- '^[^=]*=' '' $word)
    end
    # The glob below does not expand "~", so it looks in $HOME and shows "~" again.
    set -l home ''
    if string match -q -- '~/*' $value
        set home ~
        set value $HOME/(string sub -s 3 -- $value)
    end
    set -l paths "$value"*/
    if test $mode != dirs
        set -l pattern '$'
        if test $mode = ext
            set pattern '\.('(string join '|' -- (string escape --style=regex -- $extensions))')$'
        end
        for path in "$value"*
            if not test -d $path; and string match -qr -- $pattern $path
                set -a paths $path
            end
        end
    end
    for path in $paths
        if test -n "$home"
            set path '~/'(string sub -s (math (string length -- $HOME) + 2) -- $path)
        end
        printf '%s\n' $prefix$path
    end
end

function __@ID@_complete
    set -l request (commandline -opc)
    set -l program $request[1]
    set -e request[1]
    if string match -q -- '~/*' $program
        set program $HOME/(string sub -s 3 -- $program)
    end
    set -l current (commandline -ct | string unescape)
    set -q current[1]; or set current ''

    # A failed or garbled answer leaves the default completion of file names.
    if not command -q -- $program
        __@ID@_files any "$current"
        return
    end
    set -l out (command $program @REQUEST@ $request "$current" 2>/dev/null)
    or begin
        __@ID@_files any "$current"
        return
    end
    set -l directive (string match -r -- '^:([0-9]+)$' $out[-1])[2]
    if test -z "$directive"
        __@ID@_files any "$current"
        return
    end
    set -e out[-1]
    set -l candidates
    for line in $out
        test -n "$line"; and set -a candidates $line
    end

    if test (math "bitand($directive, 1)") -ne 0
        return
    end
    if test (math "bitand($directive, 8)") -ne 0
        __@ID@_files ext "$current" $candidates
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        __@ID@_files dirs "$current"
        return
    end
    if not set -q candidates[1]
        if test (math "bitand($directive, 4)") -eq 0
            __@ID@_files any "$current"
        end
        return
    end
    # fish adds a space after a lone candidate; a second one that extends it makes fish insert
    # only their common beginning, which is the candidate itself.
    if test (math "bitand($directive, 2)") -ne 0; and test (count $candidates) -eq 1
        set -l name (string split -m 1 \t -- $candidates[1])[1]
        set -a candidates $name.
    end
    printf '%s\n' $candidates
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@ID@_complete)'
)script";

}  // namespace

// The registration turns off fish's own file completion with -f, so whenever the program is not
// found, fails or answers without a directive, the script has to list files itself through
// __@ID@_files in mode "any". The same happens when no candidate comes back and bit 4 is clear.
// The erasing `complete -e` must stay before the line that registers the function, or it would
// remove that registration too. `descriptions` affects only the request name; candidates without a
// tab go through the same printf.
std::string FishScript(std::string_view root_name, bool descriptions) {
  // `or begin` must directly follow the `set` that runs the program, because it tests the status
  // that command left. With bit 2 and the lone candidate "ab\tText", the script adds "ab.", so the
  // common beginning is "ab". For "--config=dir/x" the prefix is "--config=" and only "dir/x" is
  // globbed. When the value began with "~/" and $HOME is /home/u, 7 characters long, the cut
  // starts at character 9, so /home/u/docs/ is shown as ~/docs/. Extensions yaml and json give the
  // pattern \.(yaml|json)$, tested on paths that are not directories.
  return FillTemplate(kScript, root_name, descriptions);
}

}  // namespace cmdtree

# The zsh completion script in an interactive zsh on a pseudo-terminal of its own (zpty): each case
# types a line and a TAB, and compares what zsh offered (the matches as listed, with their
# descriptions) and the line it left. Run by run.sh, which sets up the environment and the files.
#
# The script is loaded both ways its help shows: sourced followed by compdef, and as the file
# _tervio-cli in $fpath.
zmodload zsh/zpty || exit 1

integer failures=0
program=$PROGRAM
log=$(mktemp)
functions_dir=$(mktemp -d)
trap 'rm -rf $log $functions_dir' EXIT

# What the shell on the pseudo-terminal runs first. Every compadd call that adds matches logs them
# as listed (their display strings when they have any) before adding them; ^T logs the line and
# clears it for the next case; each step ends with a mark, which the driver waits for.
setup='
PS1="" RPS1="" PS2=""
setopt no_beep
compadd() {
    if (( ${@[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi
    local -a added
    builtin compadd -O added "$@"
    local -i i
    local shown=added
    for (( i = 1; i < $#; i++ )); do [[ ${@[i]} == -d ]] && shown=${@[i+1]}; done
    (( $#added )) && print -rl -- "${(@P)shown}" >> '$log'
    builtin compadd "$@"
}
__case_done() {
    print -r -- "line: $BUFFER" >> '$log'
    BUFFER=""
    zle -M "case-$((6 * 7))-done"
}
zle -N __case_done
bindkey "^T" __case_done
'

# start NAME COMMANDS: a fresh zsh on the pseudo-terminal running COMMANDS (see send).
start() {
    zpty -d shell 2>/dev/null
    zpty shell zsh -f -i
    zpty -w shell "$setup"
    send "$@"
}

# send NAME COMMANDS: runs COMMANDS in the shell on the pseudo-terminal; the cases that follow
# are reported under NAME.
send() {
    mode=$1
    zpty -w shell "$2"
    zpty -w shell 'print "ready-$((6 * 7))"'
    local out
    zpty -r shell out '*ready-42*'
}

# check LINE <<< EXPECTED: the matches zsh listed, then "line: " and the line after the TAB.
check() {
    local expected got out
    expected=$(cat)
    : >$log
    zpty -w -n shell "$1"$'\t\x14'
    zpty -r shell out '*case-42-done*'
    got=$(<$log)
    # Whatever the program writes on standard error would show on the terminal.
    [[ $out == *(Completion ended|Using config file|Error:)* ]] && got+=$'\nterminal: '${out//[^[:print:]]/}
    if [[ $got == "$expected" ]]; then
        print -r -- "ok: $mode: $1"
    else
        failures+=1
        print -r -- "FAIL: $mode: $1"
        print -r -- "  expected:"
        print -rl -- "    "${(f)^expected}
        print -r -- "  got:"
        print -rl -- "    "${(f)^got}
    fi
}

cases() {
    check 'tervio-cli r' <<<'ruvo  -- Tervio cloud CLI RUVO
line: tervio-cli ruvo '
    check 'tervio-cli ruvo --git_c' <<<'--git_clone_url  -- The Git clone url that RUVO will use.
line: tervio-cli ruvo --git_clone_url '
    check 'tervio-cli completion ' <<<'bash        -- Generate the autocompletion script for bash
fish        -- Generate the autocompletion script for fish
powershell  -- Generate the autocompletion script for powershell
zsh         -- Generate the autocompletion script for zsh
line: tervio-cli completion '
    check 'tervio-cli ruvo --user=bob --verbose -u' <<<'line: tervio-cli ruvo --user=bob --verbose -u'
    check "tervio-cli \"ruvo\" --user 'a b' --pa" <<<'--pass  -- Password (required)
line: tervio-cli "ruvo" --user '"'a b'"' --pass '
    # Files after --config, directories included, only with a supported extension.
    check 'tervio-cli --config ' <<<'a.yaml
b.json
my\ dir
sub
line: tervio-cli --config '
    check 'tervio-cli ruvo --config=s' <<<'sub
line: tervio-cli ruvo --config=sub/'
    check 'tervio-cli ruvo --config sub/' <<<'x.toml
deep
line: tervio-cli ruvo --config sub/'
    check 'tervio-cli ruvo --config "my dir/' <<<'c.yml
line: tervio-cli ruvo --config "my dir/c.yml" '
    check 'tervio-cli --config c' <<<'line: tervio-cli --config c'
    check 'tervio-cli --config ~/m' <<<'my.json
mine
line: tervio-cli --config ~/m'
    # No file names after other flags, after unknown words, or where nothing is left.
    check 'tervio-cli ruvo --user ' <<<'line: tervio-cli ruvo --user '
    check 'tervio-cli ruvo --user=' <<<'line: tervio-cli ruvo --user='
    check 'tervio-cli nosuch ' <<<'line: tervio-cli nosuch '
    check 'tervio-cli ruvo x' <<<'line: tervio-cli ruvo x'
    # The typed program is the one asked.
    check "$program comp" <<<"completion  -- Generate the autocompletion script for the specified shell
line: $program completion "
}

# compinit reads its dump file once made, which spares it scanning every function each start.
compinit="autoload -U compinit && compinit -u -d $functions_dir/dump"
start sourced "$compinit; source <(tervio-cli completion zsh 2>/dev/null); compdef _tervio-cli tervio-cli"
cases

send 'no descriptions' 'source <(tervio-cli completion zsh --no-descriptions 2>/dev/null)'
check 'tervio-cli completion ' <<<'bash
fish
powershell
zsh
line: tervio-cli completion '

# A program that fails or answers garbage leaves the completion of file names, and nothing it
# writes on standard error reaches the screen.
send 'sourced again' 'source <(tervio-cli completion zsh 2>/dev/null)'
for fake in failing garbled noisy-failing; do
    send "$fake program" "path=($FAKES/$fake \$path)"
    check 'tervio-cli s' <<<'sub
line: tervio-cli sub/'
    send "$fake program" 'shift path'
done
send 'noisy program' "path=($FAKES/noisy \$path)"
check 'tervio-cli r' <<<'ruvo  -- Tervio cloud CLI RUVO
line: tervio-cli ruvo '

# The directives that the program never sends.
send 'directive 0' "path[1]=$FAKES/default"
check 'tervio-cli s' <<<'sub
line: tervio-cli sub/'
send 'directive 2' "path[1]=$FAKES/no-space"
check 'tervio-cli r' <<<'ruvo  -- Runs it
line: tervio-cli ruvo'
send 'directive 16' "path[1]=$FAKES/directories"
check 'tervio-cli ' <<<'my\ dir
sub
line: tervio-cli '

# Without a home directory the request fails; the error stays off the screen.
send 'no home' 'shift path; HOME='
check 'tervio-cli s' <<<'sub
line: tervio-cli sub/'

tervio-cli completion zsh >$functions_dir/_tervio-cli 2>/dev/null
start fpath "fpath=($functions_dir \$fpath); $compinit-fpath"
cases

zpty -d shell
print -r -- "$failures failed"
(( failures == 0 ))

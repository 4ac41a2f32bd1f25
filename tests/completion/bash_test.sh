#!/usr/bin/env bash
# The bash completion script in bash itself, with and without the bash-completion package: each
# case types a line, calls the completion function the way readline does (COMP_WORDS split as bash
# splits them, COMP_CWORD, COMP_LINE, COMP_POINT, COMP_TYPE) and compares what bash would offer.
#
# Run by run.sh, which sets up the environment, the files and the broken programs.
set -u
program=$PROGRAM
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stderr_file=$(mktemp)
trap 'rm -f "$stderr_file"' EXIT

# report NAME EXPECTED GOT STDERR
report() {
    if [[ $2 == "$3" && -z $4 ]]; then
        echo "ok: $1"
        return
    fi
    fail "$1"
    echo "  expected:"
    printf '    %s\n' "${2//$'\n'/$'\n'    }"
    echo "  got:"
    printf '    %s\n' "${3//$'\n'/$'\n'    }"
    [[ -z $4 ]] || printf '  standard error:\n    %s\n' "$4"
}

# Which compopt calls the script made; compopt works only inside a real completion.
compopt() { options+=("compopt $*"); }

# Sets COMP_WORDS and COMP_CWORD for the line as bash does: words split at unquoted blanks, and
# unquoted runs of "=" and ":" (in COMP_WORDBREAKS) as words of their own.
split_like_bash() {
    local line=$1 word='' quote='' c kind last=''
    local -i i
    COMP_WORDS=()
    flush() {
        if [[ -n $word ]]; then COMP_WORDS+=("$word"); fi
        word=''
    }
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ -n $quote ]]; then
            word+=$c
            [[ $c == "$quote" ]] && quote=''
            continue
        fi
        case $c in
        ' ') kind=blank ;;
        '=' | ':') kind=break ;;
        *) kind=text ;;
        esac
        if [[ $kind == blank ]]; then
            flush
        elif [[ $c == '\' ]]; then
            word+=$c${line:i+1:1}
            i+=1
            kind=text
        elif [[ $kind != "$last" && $last != blank && -n $last ]]; then
            flush
            word=$c
        else
            word+=$c
        fi
        [[ $c == '"' || $c == "'" ]] && quote=$c
        last=$kind
    done
    flush
    # A line that ends in a blank starts a new, empty word.
    [[ $last == blank || ${#COMP_WORDS[@]} -eq 0 ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# check LINE [COMP_TYPE] <<< EXPECTED: the expected text lists what bash would offer, sorted, then
# the compopt calls; "<file names>" stands for bash's own default completion, which it falls back
# to when the function offers nothing and leaves the "default" option on.
check() {
    local line=$1 expected got='' entry
    IFS= read -r -d '' expected
    expected=${expected%$'\n'}
    split_like_bash "$line"
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_TYPE=${2:-9}
    COMPREPLY=()
    options=()
    __tervio_cli_complete tervio-cli "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]:-}" 2>"$stderr_file"
    local -a shown=()
    ((${#COMPREPLY[@]})) && mapfile -t shown < <(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    for entry in "${shown[@]}" "${options[@]}"; do got+=$entry$'\n'; done
    if ((${#COMPREPLY[@]} == 0)) && [[ " ${options[*]} " != *" compopt +o default "* ]]; then
        got+=$'<file names>\n'
    fi
    report "$mode: $line${2:+ (COMP_TYPE $2)}" "$expected" "${got%$'\n'}" "$(<"$stderr_file")"
}

run_cases() {
    check 'tervio-cli r' <<<'ruvo'
    check 'tervio-cli ' <<<$'completion\nhelp\nruvo'
    check 'tervio-cli ruvo --git_c' <<<'--git_clone_url'
    check 'tervio-cli completion ' <<<$'bash\nfish\npowershell\nzsh'
    check 'tervio-cli -' <<<$'--config\n--help\n--version\n-h\n-v'
    check 'tervio-cli ruvo -u' <<<'-u'
    # Words already typed, joined again where bash split them, unquoted, given as flag values.
    check 'tervio-cli ruvo --user=bob --pa' <<<'--pass'
    check "tervio-cli \"ruvo\" --user 'a b' --pa" <<<'--pass'
    check 'tervio-cli --config=x.yaml ruvo --g' \
        <<<$'--git_auto_merge\n--git_branch_target\n--git_clone_url\n--git_host\n--git_namespace\n--git_project\n--git_tervio_token\n--git_tervio_user'
    check 'tervio-cli ruvo --verbose --user x -' \
        <<<$'--composer_config\n--composer_update_constraints\n--config\n--git_auto_merge\n--git_branch_target\n--git_clone_url\n--git_host\n--git_namespace\n--git_project\n--git_tervio_token\n--git_tervio_user\n--help\n--operation_version\n--pass\n--platform_version\n--vcs_provider\n-a\n-b\n-c\n-g\n-h\n-m\n-p\n-t'
    # Files after --config, directories included, only with a supported extension.
    check 'tervio-cli --config ' <<<$'a.yaml\nb.json\nmy dir\nsub\ncompopt -o filenames'
    check 'tervio-cli ruvo --config=' <<<$'a.yaml\nb.json\nmy dir\nsub\ncompopt -o filenames'
    check 'tervio-cli ruvo --config=s' <<<$'sub\ncompopt -o filenames'
    check 'tervio-cli ruvo --config sub/' <<<$'sub/deep\nsub/x.toml\ncompopt -o filenames'
    check 'tervio-cli ruvo --config "my dir/' <<<$'my dir/c.yml\ncompopt -o filenames'
    check 'tervio-cli ruvo --config my\ dir/' <<<$'my dir/c.yml\ncompopt -o filenames'
    check 'tervio-cli --config c' <<<'compopt +o default'
    check 'tervio-cli --config ~/m' <<<$'~/mine\n~/my.json\ncompopt -o filenames'
    # No file names after other flags, after unknown words, or where nothing is left.
    check 'tervio-cli ruvo --user ' <<<'compopt +o default'
    check 'tervio-cli ruvo --user=' <<<'compopt +o default'
    check 'tervio-cli ruvo x' <<<'compopt +o default'
    check 'tervio-cli nosuch ' <<<'compopt +o default'
    check 'tervio-cli completion bash --no-descriptions --help ' <<<$'--config'
    # The typed program is the one asked, wherever it is.
    check "$program r" <<<'ruvo'
    # The user's own IFS changes nothing.
    IFS=: check 'tervio-cli --config ' <<<$'a.yaml\nb.json\nmy dir\nsub\ncompopt -o filenames'
}

# Candidates listed with a second TAB carry their descriptions, unless the script was made
# without them; a lone candidate is inserted bare.
description_cases() {
    check 'tervio-cli completion ' 63 <<'EOF'
bash        (Generate the autocompletion script for bash)
fish        (Generate the autocompletion script for fish)
powershell  (Generate the autocompletion script for powershell)
zsh         (Generate the autocompletion script for zsh)
EOF
    check 'tervio-cli ruvo --git_b' 63 <<<'--git_branch_target'
    COLUMNS=40 check 'tervio-cli ' 63 <<'EOF'
completion  (Generate the autocompl...)
help        (Help about any command)
ruvo        (Tervio cloud CLI RUVO)
EOF
}

no_description_cases() {
    check 'tervio-cli completion ' 63 <<<$'bash\nfish\npowershell\nzsh'
    check 'tervio-cli r' <<<'ruvo'
}

# A program that fails or answers garbage leaves bash's default completion, and nothing it writes
# on standard error reaches the screen.
failure_cases() {
    if [[ $fake == noisy ]]; then
        check 'tervio-cli r' <<<'ruvo'
    else
        check 'tervio-cli r' <<<'<file names>'
    fi
}

# Without a home directory the request fails; the error stays off the screen.
no_home_cases() {
    HOME='' check 'tervio-cli r' <<<'<file names>'
}

# The directives that the program never sends.
directive_cases() {
    PATH=$FAKES/default:$PATH check 'tervio-cli r' <<<'<file names>'
    PATH=$FAKES/no-space:$PATH check 'tervio-cli r' <<<$'ruvo\ncompopt -o nospace'
    PATH=$FAKES/directories:$PATH check 'tervio-cli ' <<<$'my dir\nsub\ncompopt -o filenames'
}

for mode in plain bash-completion; do
    (
        failures=0
        if [[ $mode == bash-completion ]]; then
            . /usr/share/bash-completion/bash_completion
            declare -F _get_comp_words_by_ref >/dev/null || report "$mode: helpers" loaded missing ''
        fi
        . <("$program" completion bash 2>/dev/null)
        run_cases
        description_cases
        for fake in failing garbled noisy-failing noisy; do
            PATH=$FAKES/$fake:$PATH mode="$mode, $fake program" failure_cases
        done
        directive_cases
        mode="$mode, no home" no_home_cases
        . <("$program" completion bash --no-descriptions 2>/dev/null)
        mode="$mode, no descriptions"
        no_description_cases
        exit "$failures"
    ) || failures=$((failures + $?))
done
echo "$failures failed"
((failures == 0))

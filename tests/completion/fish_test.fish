# The fish completion script in fish itself: each case asks fish's completion machinery
# (complete -C) what it offers for a typed line, as fish lists it ("candidate<TAB>description").
# Run by run.sh, which sets up the environment and the files and watches standard error.
set -g failures 0
set -g program $PROGRAM

# check LINE EXPECTED...: the candidates fish offers, one per argument. Completion functions write
# to fish's own standard error, which run.sh watches: the case is named there first.
function check --argument-names line
    set -l expected $argv[2..-1]
    echo "case: $mode: $line" >&2
    set -l got (complete -C "$line")
    if test "$got" = "$expected"; and test (count $got) -eq (count $expected)
        echo "ok: $mode: $line"
        return
    end
    set failures (math $failures + 1)
    echo "FAIL: $mode: $line"
    echo "  expected:"
    printf '    %s\n' $expected
    echo "  got:"
    printf '    %s\n' $got
end

function cases
    check 'tervio-cli r' 'ruvo	Tervio cloud CLI RUVO'
    check 'tervio-cli ruvo --git_c' '--git_clone_url	The Git clone url that RUVO will use.'
    check 'tervio-cli completion ' \
        'bash	Generate the autocompletion script for bash' \
        'fish	Generate the autocompletion script for fish' \
        'powershell	Generate the autocompletion script for powershell' \
        'zsh	Generate the autocompletion script for zsh'
    check 'tervio-cli -' \
        '-h	help for tervio-cli' \
        '-v	version for tervio-cli' \
        '--config	config file (default is $HOME/.tervio-cli.yaml)' \
        '--help	help for tervio-cli' \
        '--version	version for tervio-cli'
    check 'tervio-cli ruvo --user=bob --verbose -u'
    check "tervio-cli \"ruvo\" --user 'a b' --pa" '--pass	Password (required)'
    # Files after --config, directories included, only with a supported extension.
    check 'tervio-cli --config ' a.yaml b.json 'my dir/' sub/
    check 'tervio-cli ruvo --config=' --config=a.yaml --config=b.json '--config=my dir/' --config=sub/
    check 'tervio-cli ruvo --config sub/' sub/deep/ sub/x.toml
    check "tervio-cli ruvo --config 'my dir/" 'my dir/c.yml'
    check 'tervio-cli ruvo --config my\ dir/' 'my dir/c.yml'
    check 'tervio-cli --config c'
    check 'tervio-cli --config ~/m' '~/mine/' '~/my.json'
    # No file names after other flags, after unknown words, or where nothing is left.
    check 'tervio-cli ruvo --user '
    check 'tervio-cli ruvo --user='
    check 'tervio-cli nosuch '
    check 'tervio-cli ruvo x'
    # The typed program is the one asked.
    check "$program comp" 'completion	Generate the autocompletion script for the specified shell'
end

set -g mode sourced
tervio-cli completion fish 2>/dev/null | source
cases

set mode 'no descriptions'
tervio-cli completion fish --no-descriptions 2>/dev/null | source
check 'tervio-cli completion ' bash fish powershell zsh

# A program that fails or answers garbage leaves the completion of file names.
tervio-cli completion fish 2>/dev/null | source
for fake in failing garbled noisy-failing
    set mode "$fake program"
    begin
        set -lx PATH $FAKES/$fake $PATH
        check 'tervio-cli s' sub/
    end
end
set mode 'noisy program'
begin
    set -lx PATH $FAKES/noisy $PATH
    check 'tervio-cli r' 'ruvo	Tervio cloud CLI RUVO'
end

# The directives that the program never sends. No space: a second candidate that extends the
# first makes fish insert the first without a space.
set mode 'directive 0'
begin
    set -lx PATH $FAKES/default $PATH
    check 'tervio-cli s' sub/
end
set mode 'directive 2'
begin
    set -lx PATH $FAKES/no-space $PATH
    check 'tervio-cli r' 'ruvo	Runs it' ruvo.
end
set mode 'directive 16'
begin
    set -lx PATH $FAKES/directories $PATH
    check 'tervio-cli ' 'my dir/' sub/
end

# Without a home directory the request fails; the error stays off the screen.
set mode 'no home'
begin
    set -lx HOME ''
    check 'tervio-cli s' sub/
end

echo "$failures failed"
test $failures -eq 0

# Shared by the shell tests: failures counted and named, files compared. Sourced, not run.

failures=0

# fail NAME: names a failure and counts it.
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# same NAME EXPECTED_FILE ACTUAL_FILE: a failure, with the difference shown, unless the files are
# equal.
same() {
  local difference
  if ! difference=$(diff -u --label expected --label actual "$2" "$3"); then
    fail "$1"
    printf '%s\n' "$difference" | sed 's/^/    /'
  fi
}

# contains NAME LIST_FILE LINE: a failure, with the file shown, unless the file has the line.
contains() {
  if ! grep -qxF -- "$3" "$2"; then
    fail "$1: no line '$3' in"
    sed 's/^/    /' "$2"
  fi
}

# finish: the number of failures and status 1 when there were any, otherwise status 0.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    return 1
  fi
}

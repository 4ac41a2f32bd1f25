# Sourced by the check scripts of this folder: one line per check, and `failed` set to 1 when a
# check does not hold.
#
#   check NAME EXPECTED ACTUAL
failed=0
check() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected [$2], got [$3]"
    failed=1
  fi
}

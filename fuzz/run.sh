#!/usr/bin/env bash
# Runs fuzz targets of a TERVIO_FUZZ build, two at a time, each for SECONDS on its seed corpus
# (fuzz/corpus/<name>) with its dictionary (fuzz/dict/<name>.dict) when there is one. New inputs go
# to RUNS/corpus/<name>, findings to RUNS/artifacts, each run's output to RUNS/<name>.log, where
# RUNS is $FUZZ_RUNS or BUILD_DIR/fuzz-runs. Exits 1 when any target found something.
#
#   fuzz/run.sh BUILD_DIR SECONDS [NAME...]     (names without "fuzz_"; by default every fuzz_*
#                                               program the build made)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    [ -f "$program" ] && [ -x "$program" ] && names+=("${program##*/fuzz_}")
  done
  if [ ${#names[@]} -eq 0 ]; then
    echo "no fuzz_* programs in $build/fuzz: build the fuzz_all target first" >&2
    exit 1
  fi
fi
runs=${FUZZ_RUNS:-$build/fuzz-runs}
mkdir -p "$runs/artifacts"

run_one() {
  local name=$1
  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192
              -print_final_stats=1 -artifact_prefix="$runs/artifacts/$name-")
  [ -f "$TOP/fuzz/dict/$name.dict" ] && args+=(-dict="$TOP/fuzz/dict/$name.dict")
  mkdir -p "$runs/corpus/$name"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 "$build/fuzz/fuzz_$name" "${args[@]}" "$runs/corpus/$name" \
    "$TOP/fuzz/corpus/$name" >"$runs/$name.log" 2>&1
}

failed=()
report() {
  local name=$1 status=$2
  local done_line units
  done_line=$(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$runs/$name.log" | tail -1 || true)
  units=$(grep -o 'number_of_executed_units: [0-9]*' "$runs/$name.log" | tail -1 || true)
  if [ "$status" -eq 0 ]; then
    printf '%-18s ok    %s\n' "$name" "${done_line:-$units}"
  else
    printf '%-18s FOUND (exit %s), see %s\n' "$name" "$status" "$runs/$name.log"
    grep -E 'ERROR|SUMMARY|invariant broken|Test unit written|runtime error' "$runs/$name.log" |
      head -20 | sed 's/^/    /'
    failed+=("$name")
  fi
}

# Two at a time: the next one starts as soon as either finishes.
declare -A names_of
running=0
reap() {
  local pid status=0
  wait -n -p pid || status=$?
  report "${names_of[$pid]}" "$status"
  running=$((running - 1))
}
for name in "${names[@]}"; do
  [ "$running" -ge 2 ] && reap
  run_one "$name" &
  names_of[$!]=$name
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do reap; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found something in: ${failed[*]}"
  exit 1
fi
echo "${#names[@]} fuzz targets ran ${seconds}s each without a finding"

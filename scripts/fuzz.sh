#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer on, every library instrumented) and runs each one on its seed corpus.
# A finding stops the script with a failure; the reproducer is left in the work folder and its path
# printed.
#
#   scripts/fuzz.sh [--runs=N] [--parallel] [--fork=N] [seconds per target] [target ...]
#
# The budget per target is a time (default 15 s under CI, 600 s elsewhere) and, with --runs, a number
# of executions: a target stops at whichever comes first. --parallel runs the targets side by side
# instead of one after another. --fork=N runs each target in N worker processes that share one
# corpus (libFuzzer's fork mode; the runs are counted over all workers), for a slow target on a
# machine with cores to spare. For a deep run: scripts/fuzz.sh --runs=10000000 --parallel 36000
#
# LUMIQ_FUZZ_TIMEOUT is the seconds one input may take before it counts as a hang (default 10; raise
# it for a run at low priority on a busy machine, where a starved target otherwise reports its wait).
# LUMIQ_FUZZ_BUILD names the build folder (default build-fuzz), LUMIQ_FUZZ_WORK the folder that keeps
# the grown corpora and findings (default <build>/fuzz-work). Without clang-14 the script says so and
# exits with 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=""
parallel=false
fork=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs=*) runs=${1#--runs=}; shift ;;
    --parallel) parallel=true; shift ;;
    --fork=*) fork=${1#--fork=}; shift ;;
    *) break ;;
  esac
done
if [ "${CI:-}" = true ]; then seconds=${1:-15}; else seconds=${1:-600}; fi
shift || true

if ! command -v clang++-14 >/dev/null 2>&1 || ! command -v clang-14 >/dev/null 2>&1; then
  echo "fuzz: clang-14 is not installed, the fuzz targets are skipped"
  exit 0
fi
if ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: libFuzzer (libclang-rt-14-dev) is not installed, the fuzz targets are skipped"
  exit 0
fi

build=${LUMIQ_FUZZ_BUILD:-$root/build-fuzz}
work=${LUMIQ_FUZZ_WORK:-$build/fuzz-work}
jobs=${LUMIQ_JOBS:-$(nproc)}
# -O1 with line tables: the usual fuzzing trade between build time, speed and readable stacks.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DLUMIQ_FUZZ=ON -DLUMIQ_BUILD_ENROLLA=OFF -DLUMIQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target lumiq_fuzz -j "$jobs"

if [ $# -eq 0 ]; then
  set -- $(cd "$root/tests/fuzz/corpus" && ls)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The registry fuzzer points LUMIQ_REGISTRY at its own file; nothing else may touch a real one.
export LUMIQ_REGISTRY=$(mktemp -d)/registry.reg

run_target() {  # target
  local target=$1 corpus=$work/$1/corpus findings=$work/$1/findings
  mkdir -p "$corpus" "$findings"
  local budget=(-max_total_time="$seconds")
  [ -n "$runs" ] && budget+=(-runs="$runs")
  [ -n "$fork" ] && budget+=(-fork="$fork")
  # The committed seeds are read, never written: new inputs go to the work corpus. Fork mode writes
  # into every folder it is given, so there the seeds are copied into the work corpus first.
  local corpora=("$corpus" "$root/tests/fuzz/corpus/$target")
  if [ -n "$fork" ]; then
    cp -n "$root/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
    corpora=("$corpus")
  fi
  "$build/bin/$target" "${budget[@]}" -timeout="${LUMIQ_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${corpora[@]}" >"$work/$target/log" 2>&1
}

report_target() {  # target status
  local target=$1 status=$2
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$target/log"
    echo "fuzz: $target found a failure; reproducer in $work/$target/findings/ (run: $build/bin/$target <file>)"
    return 1
  fi
  if [ -n "$fork" ]; then
    # The workers report to the parent, whose last progress line holds the totals.
    echo "fuzz: $target ($fork workers): $(grep -E '^#[0-9]+: ' "$work/$target/log" | tail -n1)"
  else
    echo "fuzz: $target: $(grep -E '^stat::(number_of_executed_units|new_units_added)|^#[0-9]+[[:space:]]+DONE' \
      "$work/$target/log" | tr '\n' ' ')"
  fi
}

echo "fuzz: ${seconds}s${runs:+ or $runs runs} per target"
failed=0
if $parallel; then
  declare -A pids
  for target in "$@"; do
    mkdir -p "$work/$target"
    run_target "$target" &
    pids[$target]=$!
  done
  for target in "$@"; do
    status=0
    wait "${pids[$target]}" || status=$?
    report_target "$target" "$status" || failed=1
  done
else
  for target in "$@"; do
    status=0
    mkdir -p "$work/$target"
    run_target "$target" || status=$?
    report_target "$target" "$status" || { failed=1; break; }
  done
fi
exit "$failed"

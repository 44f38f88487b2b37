#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# the browser tests against the real Chromium included. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${LUMIQ_TEST_BUILD:-$root/build-test}
jobs=${LUMIQ_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIQ_SANITIZE=ON -DLUMIQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never touch the machine's registry file: each test that needs one makes its own, and
# anything that forgets lands in a throw-away file here.
export LUMIQ_REGISTRY=${LUMIQ_REGISTRY:-$(mktemp -d)/registry.reg}
cd "$build"
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"

# The Windows DLL, cross-built with mingw-w64 and registered and driven under Wine (skipped when
# either is missing; LUMIQ_WINDOWS=0 leaves it out).
if [ "${LUMIQ_WINDOWS:-1}" != 0 ]; then
  bash "$root/scripts/windows.sh"
fi

# A short fuzzing pass over the parsers and decoders (clang only; scripts/fuzz.sh says when it skips).
# LUMIQ_FUZZ_SECONDS sets the time per target, 0 leaves the pass out.
fuzz_seconds=${LUMIQ_FUZZ_SECONDS:-15}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi

#!/usr/bin/env bash
# Cross-builds the control's Windows DLL with mingw-w64 and runs the Wine tests against it. Skips
# (with a message) when the cross compiler or Wine is missing.
#   usage: scripts/windows.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${LUMIQ_WINDOWS_BUILD:-$root/build-win64}}
jobs=${LUMIQ_JOBS:-$(nproc)}
wine=${WINE:-/usr/lib/wine/wine64}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -x "$wine" ]; then
  echo "windows: mingw-w64 or wine64 not installed; the Windows build and its tests are skipped"
  exit 0
fi

# Optimised, without sanitizers: the DLL is what Windows hosts load.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 -DLUMIQ_WINDOWS_TESTS=ON >/dev/null
# The control, Enrolla, and the programs the Wine tests run: the ATL host, the window probe, the test
# engine as the loader library, the event host and the unit tests that need no browser.
cmake --build "$build" -j "$jobs" -t lumiq_control Enrolla atl_host_test window_probe lumiq_windows_tests
dll="$build/bin/Lumiq-2.0-x64.dll"
[ -f "$dll" ] || dll=$(find "$build" -name 'Lumiq-2.0-x64.dll' | head -n1)

bash "$root/tests/windows/check_dll.sh" "$dll"
WINE="$wine" bash "$root/tests/windows/wine_regsvr32_test.sh" "$dll"
WINE="$wine" bash "$root/tests/windows/wine_atl_host_test.sh" "$dll" "$build/bin/atl_host_test.exe"
WINE="$wine" bash "$root/tests/windows/wine_enrolla_test.sh" "$build/bin/Enrolla.exe" "$dll" "$build/bin/window_probe.exe"
WINE="$wine" bash "$root/tests/windows/wine_events_test.sh" "$build/bin"
WINE="$wine" bash "$root/tests/windows/wine_unit_tests.sh" "$build/bin"

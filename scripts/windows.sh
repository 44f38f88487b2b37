#!/usr/bin/env bash
# Cross-builds the control's Windows DLLs with mingw-w64, the x64 one and the x86 one, and checks
# them: both statically, the x64 one also under Wine. The x86 DLL cannot run on these machines, so
# its checks are the static ones (exports, imports, resources, the compile-time ABI checks). Skips
# (with a message) when the cross compilers or Wine are missing.
#   usage: scripts/windows.sh [x64-build-dir [x86-build-dir]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${LUMIQ_WINDOWS_BUILD:-$root/build-win64}}
build32=${2:-${LUMIQ_WINDOWS_BUILD32:-$root/build-win32}}
jobs=${LUMIQ_JOBS:-$(nproc)}
wine=${WINE:-/usr/lib/wine/wine64}

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null ||
  [ ! -x "$wine" ]; then
  echo "windows: mingw-w64 or wine64 not installed; the Windows build and its tests are skipped"
  exit 0
fi

# ccache, where installed, makes the second architecture and later runs cheap.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
fi

# Optimised, without sanitizers: the DLL is what Windows hosts load. -O1 keeps the build short.
#   configure <toolchain> <build-dir> [cmake options...]
configure() {
  local toolchain=$1 dir=$2
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 "$@" >/dev/null
}
#   dll_of <build-dir> <arch>: the DLL's path
dll_of() {
  local dll="$1/bin/Lumiq-2.0-$2.dll"
  [ -f "$dll" ] || dll=$(find "$1" -name "Lumiq-2.0-$2.dll" | head -n1)
  echo "$dll"
}

configure toolchain-mingw-x86_64.cmake "$build" -DLUMIQ_WINDOWS_TESTS=ON
# The control, Enrolla, and the programs the Wine tests run: the ATL host, the window probe, the test
# engine as the loader library, the event host and the unit tests that need no browser; and the
# compile-time ABI checks.
cmake --build "$build" -j "$jobs" -t lumiq_control Enrolla atl_host_test window_probe lumiq_windows_tests \
  lumiq_windows_abi_check
dll=$(dll_of "$build" x64)

# The x86 DLL and its compile-time ABI checks only: nothing of it can run here.
configure toolchain-mingw-i686.cmake "$build32"
cmake --build "$build32" -j "$jobs" -t lumiq_control lumiq_windows_abi_check
dll32=$(dll_of "$build32" x86)

bash "$root/tests/windows/check_dll.sh" "$dll"
bash "$root/tests/windows/check_dll.sh" "$dll32"
WINE="$wine" bash "$root/tests/windows/wine_regsvr32_test.sh" "$dll"
WINE="$wine" bash "$root/tests/windows/wine_atl_host_test.sh" "$dll" "$build/bin/atl_host_test.exe"
WINE="$wine" bash "$root/tests/windows/wine_enrolla_test.sh" "$build/bin/Enrolla.exe" "$dll" "$build/bin/window_probe.exe"
WINE="$wine" bash "$root/tests/windows/wine_events_test.sh" "$build/bin"
WINE="$wine" bash "$root/tests/windows/wine_unit_tests.sh" "$build/bin"

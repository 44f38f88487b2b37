#!/usr/bin/env bash
# Sites the control in Wine's ATL control host (atl.dll, a container this project did not write)
# under a virtual X display: registers the DLL in a fresh prefix and runs atl_host_test.exe, which
# prints one line per check.
#   usage: wine_atl_host_test.sh <Lumiq-2.0-x64.dll> <atl_host_test.exe>
set -euo pipefail

# The host, the control and the prefix share one virtual X server for the whole run.
if [ -z "${LUMIQ_UNDER_XVFB:-}" ]; then
  exec env LUMIQ_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

dll=$(readlink -f "$1")
host=$(readlink -f "$2")
wine=${WINE:-/usr/lib/wine/wine64}

source "$(dirname "$0")/wine_prefix.sh"

"$wine" wineboot -i >/dev/null 2>&1
cp "$dll" "$host" "$work/"
"$wine" regsvr32 /s "$(winpath "$work/$(basename "$dll")")" || { echo "FAIL: regsvr32 returned $?"; exit 1; }
# No engine is installed in the prefix: activation must still site the control and fail cleanly.
out=$("$wine" "$(winpath "$work/$(basename "$host")")" LumiqAx2.Lumiq 2>&1 | tr -d '\r' || true)
echo "$out"
grep -q '^PASS$' <<<"$out" || { echo "ATL host test failed"; exit 1; }

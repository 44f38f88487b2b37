#!/usr/bin/env bash
# Events through connection points under Wine: registers the control's DLL in a fresh Wine prefix,
# runs the event host (lumiq_event_host.exe) with the test engine beside it as WebView2Loader.dll,
# and unregisters the DLL again. The control's window needs a display: without one the script runs
# itself under xvfb-run.
#   usage: wine_events_test.sh <folder with Lumiq-2.0-x64.dll, WebView2Loader.dll and lumiq_event_host.exe>
set -euo pipefail

bin=$(readlink -f "$1")
wine=${WINE:-/usr/lib/wine/wine64}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a bash "$0" "$@"
fi

source "$(dirname "$0")/wine_prefix.sh"

"$wine" wineboot -i >/dev/null 2>&1
for file in Lumiq-2.0-x64.dll WebView2Loader.dll lumiq_event_host.exe; do cp "$bin/$file" "$work/"; done
dll=$(winpath "$work/Lumiq-2.0-x64.dll")

"$wine" regsvr32 /s "$dll" && pass "regsvr32 registers" || fail "regsvr32 /s returned $?"

# The host prints its own checks. A hang (a message box waiting for a click) ends at the time-out.
host_status=0
(cd "$work" && timeout 120 "$wine" lumiq_event_host.exe >"$work/host.out" 2>&1) || host_status=$?
tr -d '\r' <"$work/host.out" | sed 's/^/  host: /'
[ "$host_status" -eq 0 ] && pass "event host checks" || fail "event host exited with $host_status"

"$wine" regsvr32 /u /s "$dll" && pass "regsvr32 /u unregisters" || fail "regsvr32 /u /s returned $?"

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }

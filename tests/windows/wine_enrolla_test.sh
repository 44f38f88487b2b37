#!/usr/bin/env bash
# Runs Enrolla.exe in a fresh Wine prefix under a virtual X display: the command line registers the
# x64 control through the system's regsvr32 and unregisters it again (checked in the registry), and
# the window, read by window_probe.exe, shows its captions. The window's picture is kept as
# <out dir>/enrolla.bmp.
#   usage: wine_enrolla_test.sh <Enrolla.exe> <Lumiq-2.0-x64.dll> <window_probe.exe> [out dir]
set -euo pipefail

if [ -z "${LUMIQ_UNDER_XVFB:-}" ]; then
  exec env LUMIQ_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

enrolla=$(readlink -f "$1")
dll=$(readlink -f "$2")
probe=$(readlink -f "$3")
out_dir=$(readlink -f "${4:-$(dirname "$enrolla")}")
wine=${WINE:-/usr/lib/wine/wine64}
control_clsid='{65D567D2-11F0-4DC8-A1E7-CF03B8CDB9B5}'

source "$(dirname "$0")/wine_prefix.sh"

key_exists() { "$wine" reg query "$1" >/dev/null 2>&1; }

"$wine" wineboot -i >/dev/null 2>&1
# Enrolla finds the control next to itself, as an installation lays them out.
cp "$enrolla" "$dll" "$probe" "$work/"
run_enrolla() { timeout 120 "$wine" "$(winpath "$work/Enrolla.exe")" "$@" >/dev/null 2>&1; }

run_enrolla /register version=2 /autoclose && pass "Enrolla /register closes by itself" || fail "Enrolla /register: $?"
server=$("$wine" reg query "HKCR\\CLSID\\$control_clsid\\InprocServer32" 2>/dev/null | tr -d '\r' || true)
grep -qi "Lumiq-2.0-x64.dll" <<<"$server" && pass "registered through regsvr32" || fail "InprocServer32: $server"
key_exists 'HKCR\LumiqAx2.Lumiq' && pass "ProgID registered" || fail "ProgID missing"

# The window as the user sees it with the control registered; the probe closes it.
"$wine" "$(winpath "$work/Enrolla.exe")" >/dev/null 2>&1 &
enrolla_pid=$!
texts=$(timeout 120 "$wine" "$(winpath "$work/window_probe.exe")" "Enrolla" 60000 "$(winpath "$work/enrolla.bmp")" close \
  2>/dev/null | tr -d '\r' || true)
wait "$enrolla_pid" || true
echo "$texts" | sed 's/^/  probe: /'
grep -qx 'caption: Enrolla (64 bit)' <<<"$texts" && pass "caption" || fail "caption"
for text in Control Status Lumiq.ocx Lumiq-2.0-x64.dll "Not Registered" Registered "Version: 1.x" Unregister \
  Register "List ActiveX Controls"; do
  grep -qE "^child: [^|]*\|visible\|$text\$" <<<"$texts" && pass "shows \"$text\"" || fail "does not show \"$text\""
done
grep -qE '^child: [^|]*\|visible\|Version: 2\.[0-9]+\.' <<<"$texts" && pass "shows the registered version" \
  || fail "registered version"
if grep -q '^picture: saved' <<<"$texts" && [ -s "$work/enrolla.bmp" ]; then
  cp "$work/enrolla.bmp" "$out_dir/enrolla.bmp" && pass "picture kept as $out_dir/enrolla.bmp"
else
  fail "no picture of the window"
fi

run_enrolla /unregister version=2 /autoclose && pass "Enrolla /unregister closes by itself" \
  || fail "Enrolla /unregister: $?"
key_exists "HKCR\\CLSID\\$control_clsid" && fail "class key left behind" || pass "class key removed"
key_exists 'HKCR\LumiqAx2.Lumiq' && fail "ProgID left behind" || pass "ProgID removed"

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }

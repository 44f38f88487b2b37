#!/usr/bin/env bash
# Registers the control's DLL in a fresh Wine prefix with the system's regsvr32, checks the class,
# ProgID and type-library keys it writes, drives an automation class late-bound from VBScript
# (cscript), runs the late-binding scripts of this folder and the automation probe against every
# class, and checks that unregistration removes the keys again. The DLL is registered from a folder
# whose name is not ASCII, so that its path reaches the registry and the loader intact.
#   usage: wine_regsvr32_test.sh <Lumiq-2.0-x64.dll>
set -euo pipefail

dll=$(readlink -f "$1")
wine=${WINE:-/usr/lib/wine/wine64}
control_clsid='{65D567D2-11F0-4DC8-A1E7-CF03B8CDB9B5}'
libid=$(grep -m1 -oiE 'uuid\([0-9A-F-]{36}\)' "$(dirname "$0")/../../control/LumiqAx2.idl" | sed -E 's/uuid\((.*)\)/{\1}/')

# Wine turns the Unix arguments into wide text by the locale: UTF-8 keeps the folder's name intact.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/wine_prefix.sh"

# reg query prints the key's values; its exit code says whether the key exists.
query() { "$wine" reg query "$1" 2>/dev/null | tr -d '\r'; }
key_exists() { "$wine" reg query "$1" >/dev/null 2>&1; }

"$wine" wineboot -i >/dev/null 2>&1
folder="$work/Prüfung-日本"
mkdir -p "$folder"
cp "$dll" "$folder/"
dll_in_prefix="$folder/$(basename "$dll")"

"$wine" regsvr32 /s "$(winpath "$dll_in_prefix")" \
  && pass "regsvr32 registers" || fail "regsvr32 /s returned $?"

server=$(query "HKCR\\CLSID\\$control_clsid\\InprocServer32")
grep -qi "$(basename "$dll")" <<<"$server" && pass "InprocServer32 names the DLL" || fail "InprocServer32: $server"
# reg's console output cannot show the folder's name; the late-bound creation below loads the DLL
# from the registered path, which is the only copy, so it proves the path was stored intact.
grep -q "ThreadingModel.*Apartment" <<<"$server" && pass "ThreadingModel Apartment" || fail "ThreadingModel: $server"
for sub in ProgID VersionIndependentProgID TypeLib Version Control MiscStatus; do
  key_exists "HKCR\\CLSID\\$control_clsid\\$sub" && pass "control key $sub" || fail "control key $sub missing"
done
grep -qi "$control_clsid" <<<"$(query 'HKCR\LumiqAx2.Lumiq\CLSID')" && pass "ProgID names the class" \
  || fail "ProgID LumiqAx2.Lumiq"
grep -qE 'REG_SZ\s+LumiqAx2\.Lumiq$' <<<"$(query "HKCR\\CLSID\\$control_clsid\\VersionIndependentProgID")" \
  && pass "VersionIndependentProgID names LumiqAx2.Lumiq" || fail "VersionIndependentProgID"
grep -q "LumiqAx2\.Lumiq\.2" <<<"$(query 'HKCR\LumiqAx2.Lumiq\CurVer')" && pass "CurVer names LumiqAx2.Lumiq.2" || fail "CurVer"
grep -qi "$control_clsid" <<<"$(query 'HKCR\LumiqAx2.Lumiq.2\CLSID')" && pass "versioned ProgID names the class" \
  || fail "ProgID LumiqAx2.Lumiq.2"
# The system keys the library by its own locale (LCID 409 here), with the DLL as its win64 file.
grep -qi "win64" <<<"$("$wine" reg query "HKCR\\TypeLib\\$libid\\2.0" /s 2>/dev/null)" \
  && pass "type library registered" || fail "TypeLib $libid missing"

# Late binding: the script host finds the class by ProgID and calls through IDispatch.
cat >"$work/late.vbs" <<'VBS'
Set g = CreateObject("LumiqAx2.LumiqGlobal")
before = g.EventsUseHexadecimal
g.EventsUseHexadecimal = Not before
WScript.Echo "property:" & before & "->" & g.EventsUseHexadecimal
On Error Resume Next
g.NoSuchMember = 1
WScript.Echo "unknown:" & Hex(Err.Number)
Err.Clear
x = g.NoSuchMethod()
WScript.Echo "unknown-call:" & Hex(Err.Number)
VBS
out=$("$wine" cscript //nologo "$(winpath "$work/late.vbs")" 2>&1 | tr -d '\r' || true)
echo "$out" | sed 's/^/  cscript: /'
grep -qE '^property:(False->True|True->False)$' <<<"$out" && pass "property read and written late-bound" \
  || fail "late-bound property"
# An unknown name fails with VBScript's "Object doesn't support this property or method" (438).
grep -q '^unknown:1B6$' <<<"$out" && grep -q '^unknown-call:1B6$' <<<"$out" \
  && pass "unknown member fails cleanly" || fail "unknown member"

# The scripts of both languages drive every class of the library late-bound; each check prints
# "ok:" or "FAIL:", and "done <failures>" shows that the script ran to its end.
here=$(cd "$(dirname "$0")" && pwd)
classes=$(grep -oE '^[[:space:]]*coclass[[:space:]]+[A-Za-z0-9_]+' "$here/../../control/LumiqAx2.idl" | awk '{print $2}')
for script in late_binding.vbs late_binding.js; do
  cp "$here/$script" "$work/"
  # shellcheck disable=SC2086 # one argument per class name
  out=$("$wine" cscript //nologo "$(winpath "$work/$script")" $classes 2>&1 | tr -d '\r' || true)
  echo "$out" | sed "s/^/  $script: /"
  failing=$(grep -c '^FAIL:' <<<"$out" || true)
  grep -q '^done 0$' <<<"$out" && [ "$failing" -eq 0 ] && pass "$script late-bound checks" \
    || fail "$script: $failing failing check(s), or it did not run to its end"
done

# What hosts read besides late binding (type information, error and class information), checked by
# a small program of our own built against the system headers alone.
mingw=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if "$mingw" -std=c++20 -O1 -Wall -Wextra -Werror -static -o "$work/automation_probe.exe" \
  "$here/automation_probe.cpp" -lole32 -loleaut32 -luuid; then
  # shellcheck disable=SC2086 # one argument per class name
  out=$("$wine" "$work/automation_probe.exe" $(sed 's/^/LumiqAx2./' <<<"$classes") 2>&1 | tr -d '\r' || true)
  echo "$out" | sed "s/^/  probe: /"
  failing=$(grep -c '^FAIL:' <<<"$out" || true)
  grep -q '^done 0$' <<<"$out" && [ "$failing" -eq 0 ] && pass "type, error and class information of every class" \
    || fail "automation probe: $failing failing check(s), or it did not run to its end"
else
  fail "automation probe does not build"
fi

"$wine" regsvr32 /u /s "$(winpath "$dll_in_prefix")" \
  && pass "regsvr32 /u unregisters" || fail "regsvr32 /u /s returned $?"
key_exists "HKCR\\CLSID\\$control_clsid" && fail "class key left behind" || pass "class key removed"
key_exists "HKCR\\LumiqAx2.Lumiq" && fail "ProgID left behind" || pass "ProgID removed"
key_exists "HKCR\\LumiqAx2.Lumiq.2" && fail "versioned ProgID left behind" || pass "versioned ProgID removed"
key_exists "HKCR\\TypeLib\\$libid" && fail "type library left registered" || pass "type library unregistered"

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }

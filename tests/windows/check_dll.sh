#!/usr/bin/env bash
# Checks the control's DLL as a host loads it: the five server entry points exported undecorated
# (no @N of the 32-bit calling convention), only system DLLs imported (the C++ runtime is linked
# in), and the TYPELIB and version resources, the type library built for the DLL's own system kind.
# Works for the x86 and the x64 DLL alike, which is how the x86 one is checked on machines that
# cannot run it.
#   usage: check_dll.sh <dll>
set -euo pipefail
dll=$1
case $(x86_64-w64-mingw32-objdump -f "$dll" | grep -o 'file format [a-z0-9-]*') in
  *pei-i386) objdump=i686-w64-mingw32-objdump syskind=1 arch=x86 ;;
  *pei-x86-64) objdump=x86_64-w64-mingw32-objdump syskind=3 arch=x64 ;;
  *) echo "FAIL: $dll is not a Windows x86 or x64 DLL"; exit 1 ;;
esac
echo "checking the $arch DLL $dll"
dump=$($objdump -p "$dll")
failures=0

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^[ \t]*\[/{print $NF} t && /^$/{t=0}' <<<"$dump" | sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
if [ "$exports" = "$expected" ]; then echo "ok: exports"; else
  echo "FAIL: exports are:"; echo "$exports"; failures=$((failures + 1)); fi

system='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|comdlg32|version|shell32|shlwapi|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ws2_32|bcrypt|crypt32|winmm|secur32|ntdll)\.dll$'
imports=$(grep -oiE 'DLL Name: .*' <<<"$dump" | sed 's/DLL Name: //' | tr 'A-Z' 'a-z' | sort -u)
foreign=$(grep -vE "$system" <<<"$imports" || true)
if [ -z "$foreign" ]; then echo "ok: imports are system DLLs ($(tr '\n' ' ' <<<"$imports"))"; else
  echo "FAIL: non-system imports: $foreign"; failures=$((failures + 1)); fi

if strings -el "$dll" | grep -q '^TYPELIB$' && strings -el "$dll" | grep -q '^2\.0\.0\.0$'; then
  echo "ok: TYPELIB and version resources"; else echo "FAIL: resources missing"; failures=$((failures + 1)); fi

# The embedded type library's header ("MSFT", format 2.1) keeps the system kind in the low bits of
# the word at offset 20: 1 for win32, 3 for win64.
msft=$(grep -obUaP 'MSFT\x02\x00\x01\x00' "$dll" | head -n1 | cut -d: -f1 || true)
if [ -n "$msft" ]; then
  kind=$(($(od -An -tu1 -j $((msft + 20)) -N1 "$dll") & 15))
  if [ "$kind" -eq "$syskind" ]; then echo "ok: type library system kind $kind"; else
    echo "FAIL: type library system kind $kind, expected $syskind"; failures=$((failures + 1)); fi
else
  echo "FAIL: no type library in $dll"; failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]

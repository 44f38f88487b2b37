#!/usr/bin/env bash
# Checks the control's DLL as a host loads it: the five server entry points exported undecorated,
# only system DLLs imported (the C++ runtime is linked in), and the TYPELIB and version resources.
#   usage: check_dll.sh <dll>
set -euo pipefail
dll=$1
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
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

[ "$failures" -eq 0 ]

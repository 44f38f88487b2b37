#!/usr/bin/env bash
# Runs the unit tests built for Windows (the programs listed in unit_tests.txt of the bin folder)
# under Wine, in a fresh prefix, each with the test engine (WebView2Loader.dll) beside it.
#   usage: wine_unit_tests.sh <bin folder>
set -euo pipefail

bin=$(readlink -f "$1")
wine=${WINE:-/usr/lib/wine/wine64}

source "$(dirname "$0")/wine_prefix.sh"

"$wine" wineboot -i >/dev/null 2>&1
failures=0
while read -r test; do
  [ -n "$test" ] || continue
  status=0
  out=$(cd "$bin" && timeout 300 "$wine" "$test.exe" --gtest_brief=1 2>&1 | tr -d '\r') || status=$?
  if [ "$status" -eq 0 ]; then
    echo "ok: $test ($(grep -oE '[0-9]+ tests? from [0-9]+ test suites? ran' <<<"$out" | head -n1))"
  else
    echo "FAIL: $test (exit $status)"
    sed 's/^/  /' <<<"$out"
    failures=$((failures + 1))
  fi
done <"$bin/unit_tests.txt"

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }

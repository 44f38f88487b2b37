# Sourced by the Wine test scripts after they set `wine`: a 64-bit Wine prefix and a work folder of
# the script's own, both removed (and the prefix's server ended) when the script exits, and the
# helpers every script reports with.
export WINEARCH=win64 WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
work=$(mktemp -d)
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# Wine maps the Unix root to drive Z:.
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

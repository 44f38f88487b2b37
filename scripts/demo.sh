#!/usr/bin/env bash
# Builds Lumiq, registers the control into a registry of the demo's own and runs the demo script
# through lumiq-shell, the command-line automation host. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${LUMIQ_DEMO_BUILD:-$root/build-demo}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
export LUMIQ_REGISTRY="$work/registry.reg"
export LUMIQ_DEMO_OUT="${LUMIQ_DEMO_OUT:-$work}"
bin="$build/bin"
"$bin/system/regsvr32" /s "$bin/Lumiq-2.0-x64.so"
echo "demo: control registered in $LUMIQ_REGISTRY"
cd "$root/demo"
"$bin/lumiq-shell" demo.lsh
echo "demo: outputs in $LUMIQ_DEMO_OUT"

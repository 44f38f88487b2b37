#!/usr/bin/env bash
# Builds Lumiq, registers the control into a registry of the demo's own and runs the demo script
# through lumiq-shell, the command-line automation host. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Everything the demo makes (registry, profile, script, PDF and PNG) goes to one stable folder,
# ignored by git, so that a run can be looked at afterwards and repeated.
out="${LUMIQ_DEMO_OUT:-$root/demo-out}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
echo "demo: output folder $out"
bash "$root/scripts/setup.sh"

build=${LUMIQ_DEMO_BUILD:-$root/build-demo}
# A build folder that is already configured keeps its settings (reconfiguring it with another
# build type would rebuild everything). Only what the demo runs is built.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${LUMIQ_DEMO_JOBS:-$(nproc)}" --target lumiq_control lumiq_runtime lumiq-shell regsvr32 reg

export LUMIQ_REGISTRY="$out/registry.reg"
bin="$build/bin"
"$bin/system/regsvr32" /s "$bin/Lumiq-2.0-x64.so"
echo "demo: control registered in $LUMIQ_REGISTRY"
script="$out/demo.lsh"
sed -e "s|@DEMO@|$root/demo|g" -e "s|@OUT@|$out|g" "$root/demo/demo.lsh" > "$script"
"$bin/lumiq-shell" "$script"
for f in "$out/page.pdf" "$out/page.png"; do
  if [ -f "$f" ]; then echo "demo: $(file -b "$f" | cut -c1-60)  $f"; fi
done
echo "demo: the same from Python, and more: PYTHONPATH=$root/python LUMIQ_BUILD=$build python3 $root/demo/demo.py"

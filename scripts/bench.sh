#!/usr/bin/env bash
# Runs the peer benchmarks and prints one table: Lumiq driven as a host drives it, a bare DevTools
# client (the floor) and Playwright, each on the installed Chromium, loading pages from one local
# server. Installs what is missing, builds the release bench targets and Playwright first.
#
# Settings: LUMIQ_BENCH_BUILD (build folder, default build-bench), LUMIQ_BENCH_PASSES (timing
# passes, default 2; the peers take turns in each), LUMIQ_BENCH_SCALE (multiplies every round count,
# default 1), LUMIQ_BENCH_JOBS (build jobs), LUMIQ_BENCH_PLAYWRIGHT_CHROMIUM (Playwright's browser,
# default /usr/bin/chromium), LUMIQ_BENCH_CHART (the SVG chart of the ratios, default
# bench-chart.svg in the build folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${LUMIQ_BENCH_BUILD:-$root/build-bench}
passes=${LUMIQ_BENCH_PASSES:-2}
scale=${LUMIQ_BENCH_SCALE:-1}
peers="$root/bench/peers"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DLUMIQ_BUILD_BENCH=ON -DLUMIQ_BUILD_ENROLLA=OFF >/dev/null
fi
cmake --build "$build" -j "${LUMIQ_BENCH_JOBS:-$(nproc)}" --target lumiq_peer_bench devtools_peer_bench

if [ ! -d "$peers/node_modules/playwright-core" ] || [ "$peers/package-lock.json" -nt "$peers/node_modules" ]; then
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  # Closing the server's input ends it; the kill is for a server that does not listen.
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One page server for all peers; it prints its port first.
exec 3> >(exec node "$peers/server.js" >"$work/server.port")
server_pid=$!
for _ in $(seq 300); do
  [ -s "$work/server.port" ] && break
  sleep 0.1
done
port=$(head -n1 "$work/server.port")
[ -n "$port" ] || { echo "bench: the page server did not start" >&2; exit 1; }
origin="http://127.0.0.1:$port"

run_peer() {  # peer mode pass
  local peer=$1 mode=$2 pass=$3 dir="$work/$1-$2-$3"
  mkdir -p "$dir"
  local args=(--origin "$origin" --mode "$mode" --out "$work/result-$1-$2-$3.json" --work "$dir" --scale "$scale")
  echo "bench: $peer, $mode, pass $pass" >&2
  case $peer in
    lumiq) "$build/bin/lumiq_peer_bench" "${args[@]}" ;;
    devtools) "$build/bin/devtools_peer_bench" "${args[@]}" ;;
    playwright) node "$peers/playwright_peer.js" "${args[@]}" ;;
  esac
  # A browser may still be flushing its profile for a moment after its host ended.
  rm -rf "$dir" 2>/dev/null || { sleep 2; rm -rf "$dir"; }
}

# The peers take turns, so that a change in the machine's load reaches all of them alike. The
# others get the page size that Lumiq's page has, so that screenshots compare like with like.
for pass in $(seq "$passes"); do
  for peer in lumiq devtools playwright; do
    run_peer "$peer" timing "$pass"
    if [ "$peer" = lumiq ] && [ -z "${LUMIQ_BENCH_VIEWPORT:-}" ]; then
      LUMIQ_BENCH_VIEWPORT=$(node -e 'console.log(require(process.argv[1]).info.viewport || "")' "$work/result-lumiq-timing-$pass.json")
      export LUMIQ_BENCH_VIEWPORT
    fi
  done
done
# Memory is read in fresh processes: a peak means nothing after the timing rounds.
for peer in lumiq devtools playwright; do run_peer "$peer" memory 1; done

echo
node "$peers/table.js" --chart "${LUMIQ_BENCH_CHART:-$build/bench-chart.svg}" "$work"/result-*.json

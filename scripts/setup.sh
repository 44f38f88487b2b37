#!/usr/bin/env bash
# Installs what building, running and testing Lumiq needs on a Debian machine. Safe to run again:
# packages already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  qt6-base-dev libgl-dev
  chromium
  mingw-w64-tools
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 wine64-tools libwine-dev
  poppler-utils file xvfb xauth
  nsis zip
  python3 python3-pytest
)
# Node and npm run the Playwright peer of the benchmarks. A Node from elsewhere (which may bundle
# npm and conflict with Debian's) is kept: only a missing command brings the Debian package.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

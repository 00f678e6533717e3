#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Non-interactive and idempotent: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libpython3.11-dev python3 pybind11-dev python3-ipython
  libboost1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libssl-dev libpcre2-dev libyaml-cpp-dev
  googletest libgtest-dev
  python3-pytest python3-pexpect python3-aiohttp python3-yaml
  ca-certificates curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

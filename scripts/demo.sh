#!/usr/bin/env bash
# Sets up a fresh machine, builds Brontel, starts the local sandbox platform
# and runs zib against it: a scripted tour, then (on a terminal) the shell.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Brontel demo: installing the Debian packages it needs (skipped when present)..."
bash scripts/setup.sh
echo "Building Brontel into ${BUILD_DIR:-build} (about three minutes on a fresh machine; each step is shown)..."
BUILD_TARGET=zib bash scripts/build.sh
echo "Built. Starting the local sandbox platform..."
ZIB="$PWD/${BUILD_DIR:-build}/bin/zib"

home=$(mktemp -d)
log="$home/sandbox.log"
/usr/bin/python3 -m sandbox --mode op --port 0 --write-config "$home" >"$log" 2>&1 &
sandbox=$!
trap 'kill "$sandbox" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 100); do grep -q "listening" "$log" && break; sleep 0.1; done
sed -n 1p "$log"

"$ZIB" -v
HOME="$home" "$ZIB" -f demo/tour.py
echo "A project: zib -d --init makes a starting one, zib -d runs its flows in dependency order."
HOME="$home" "$ZIB" -d --init "$home/shop"
HOME="$home" "$ZIB" -d "$home/shop"
if [ -t 0 ] && [ -t 1 ]; then
  echo "Opening the shell against the sandbox (leave with exit or Ctrl-D)."
  (cd "$home" && HOME="$home" "$ZIB")
fi

#!/usr/bin/env bash
# Configures and builds Brontel into ./build (or $BUILD_DIR); arguments go to
# the configure step (e.g. -DBRONTEL_SANITIZE=thread). BUILD_TARGET=zib builds
# only what zib needs (no unit tests).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}

#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIP_BUILD_DIR:-$here/build/release}"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIP_BUILD_TESTS=OFF -DQUIP_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target quipstack
exec "$build/platform/linux/quipstack" "$@"

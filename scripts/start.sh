#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. A start with nothing changed
# skips every step it can: the dependency check when the install script and the lock files are
# older than its last run, the configure step when the build folder is configured (the build
# configures again by itself when a CMake file changed), and the front end's build and embedding
# when none of their inputs changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIP_BUILD_DIR:-$here/build/release}"

deps_stamp="$build/.deps-installed"
deps_inputs=("$here/scripts/install-deps.sh" "$here/ui/package-lock.json" "$here/third_party/onnx/package-lock.json")
need_deps=0
[ -f "$deps_stamp" ] || need_deps=1
for f in "${deps_inputs[@]}"; do
  if [ -f "$f" ] && [ "$f" -nt "$deps_stamp" ]; then need_deps=1; fi
done
if [ "$need_deps" = 1 ]; then
  "$here/scripts/install-deps.sh"
  mkdir -p "$build" && touch "$deps_stamp"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIP_BUILD_TESTS=OFF -DQUIP_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target quipstack
exec "$build/platform/linux/quipstack" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, and runs every
# test suite (C++, front end, end-to-end) through CTest, spread over the machine's cores.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIP_TEST_BUILD_DIR:-$here/build/test}"
jobs="$(nproc)"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DQUIP_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
# ASAN_OPTIONS is left to the caller: test binaries that need other defaults declare them.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest -j "$((jobs * 2))" --output-on-failure --timeout 900 "$@"

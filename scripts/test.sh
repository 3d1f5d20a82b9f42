#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, and runs every
# test suite (C++, front end, end-to-end) through CTest, spread over the machine's cores; fails
# when a test skipped that is not allowed to (scripts/check_skips.py).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIP_TEST_BUILD_DIR:-$here/build/test}"
jobs="$(nproc)"

"$here/scripts/install-deps.sh"
# Each test target's files are compiled together (QUIP_UNITY_TESTS; cmake/QuipModules.cmake).
cmake -S "$here" -B "$build" -G Ninja -DQUIP_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIP_UNITY_TESTS=ON
cmake --build "$build" -j "$jobs"
# ASAN_OPTIONS is left to the caller: test binaries that need other defaults declare them.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# A test that skips must be allowed to (scripts/allowed-skips.txt, with the reason it gives):
# the results go to a JUnit file, which the check reads whether or not a test failed.
results="$build/ctest-results.xml"
rm -f "$results"
status=0
ctest -j "$((jobs * 2))" --output-on-failure --timeout 900 --output-junit "$results" "$@" || status=$?
python3 "$here/scripts/check_skips.py" "$results" "$here/scripts/allowed-skips.txt" || status=1
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds every benchmark in Release with the tests off, runs each one,
# keeps its full output and prints one table: every line that reports a ratio, next to the goal
# known for its program.
# Usage: bench/run_all.sh [build folder]   (default build/bench-release)
# Environment: QUIP_BENCH_JOBS (default 4), QUIP_BENCH_TIMEOUT seconds per program (default 900),
# QUIP_BENCH_ONLY a pattern of program names to run (default all).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/bench-release}"
jobs="${QUIP_BENCH_JOBS:-4}"
limit="${QUIP_BENCH_TIMEOUT:-900}"
only="${QUIP_BENCH_ONLY:-.}"
logs="$build/bench-logs"

# What is missing first (the front end's packages too: the application's page is built from them
# and the node benchmarks run on them), as the README's commands do.
"$root/scripts/install-deps.sh" || exit 1

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIP_SANITIZE=OFF \
  -DQUIP_BUILD_TESTS=OFF -DQUIP_BUILD_BENCH=ON "${launcher[@]}" >/dev/null || exit 1
mkdir -p "$logs"

# The goal each program is held to (the ratio as that program prints it).
goal_of() {
  case "$1" in
    bench_bridge) echo "bootstrap <= 1.3" ;;
    bench_bootstrap) echo "bootstrap <= 1.3" ;;
    bench_shell_startup) echo "first screen <= 1.5 of a bare web view (2 at 1,000,000); whole library searchable <= 2 of load_memes + its columns at 1,000,000" ;;
    bench_shell_change) echo "drop, edit <= 1.5 of answer + two frames; keystroke p95 <= 3 of a pair of frames at 1,000,000" ;;
    bench_shell_memory) echo "library window's web process <= 1 KB a meme at 1,000,000" ;;
    bench_seeing_search) echo "scan >= 0.8 of a streaming read at the machine's vector width" ;;
    bench_sync_apply) echo "deleted <= 3 of the bare rows" ;;
    bench_sync_outbox) echo "batches at 100,000 <= 1.25 of at 10,000" ;;
    bench_store_ingest) echo "200 MB and a drop >= 0.8; 50 KB <= 1.15 of the floor" ;;
    bench_library_maintenance) echo "backup, restore >= 0.8 of zip -0 -r, unzip" ;;
    bench_store_json) echo "<= 3 of an array of as many values at every size" ;;
    bench_store_library) echo "-" ;;
    ranking.mjs) echo "median and p95 <= 3" ;;
    *) echo "-" ;;
  esac
}

programs=$(ninja -C "$build" -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u |
  grep -E "$only")
table=()
for p in $programs; do
  log="$logs/$p.txt"
  if ! ninja -C "$build" -j "$jobs" "$p" >"$log" 2>&1; then
    table+=("$p|does not build with the tests off (see $log)|$(goal_of "$p")")
    continue
  fi
  exe=$(find "$build/bench" -type f -name "$p" -perm -u+x | head -1)
  echo "running $p..." >&2
  if ! timeout "$limit" "$exe" >"$log" 2>&1; then
    table+=("$p|failed or timed out (see $log)|$(goal_of "$p")")
  fi
  while IFS= read -r line; do
    table+=("$p|$line|$(goal_of "$p")")
  done < <(grep -E 'ratio|\(x[0-9]' "$log" | sed -E 's/  */ /g; s/\|/;/g; s/^([^:;]*): .*; (ratio [0-9].*)$/\1: \2/')
done

for script in ranking.mjs library_change.mjs; do
  echo "$script" | grep -qE "$only" && command -v node >/dev/null || continue
  log="$logs/${script%.mjs}.txt"
  echo "running $script..." >&2
  if (cd "$root/ui" && timeout "$limit" node "bench/$script") >"$log" 2>&1; then
    while IFS= read -r line; do table+=("$script|$line|$(goal_of "$script")"); done \
      < <(grep -E 'ratio|x[0-9]' "$log" | sed -E 's/  */ /g; s/\|/;/g')
  else
    table+=("$script|failed or timed out (see $log)|$(goal_of "$script")")
  fi
done

printf '\n%-26s | %-130s | %s\n' program "measured" goal
printf '%s\n' "$(printf '%.0s-' {1..160})"
for row in "${table[@]}"; do
  IFS='|' read -r p line goal <<<"$row"
  printf '%-26s | %-130s | %s\n' "$p" "${line:0:130}" "$goal"
done
echo "full outputs: $logs"

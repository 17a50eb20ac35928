#!/usr/bin/env bash
# Builds every benchmark in bench/, runs them one after another and prints one table of the
# speed goals: measure, figure, goal, ok or MISS, with the machine's load average at the start
# and the end (and around each benchmark, since a shared machine's load moves the figures).
#
#   scripts/bench.sh                      # every benchmark
#   scripts/bench.sh bench_view bench_iq  # only these
#
# bench_vips, the side-by-side comparison with libvips, is built only where libvips' development
# files are (Debian: libvips-dev, which neither the build nor CI needs); elsewhere it is skipped.
#
# BUILD_DIR (default build) and JOBS (default 8) can be set. Each benchmark's whole output is
# kept in $BUILD_DIR/bench-logs/<name>.log. Benchmarks are not part of ctest.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
jobs=${JOBS:-8}
logs="$build/bench-logs"

# The benchmark targets are the executables bench/CMakeLists.txt adds.
mapfile -t all < <(sed -n 's/^[[:space:]]*add_executable(\(bench_[a-z0-9_]*\).*/\1/p' bench/CMakeLists.txt)
if [ $# -gt 0 ]; then
  wanted=("$@")
else
  wanted=("${all[@]}")
fi

./scripts/deps.sh >/dev/null || exit 1
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null || exit 1
# Targets this configuration lacks (no Google Benchmark, a plug-in not built) are left out.
known=$(cmake --build "$build" --target help 2>/dev/null)
targets=()
for name in "${wanted[@]}"; do
  if grep -q "^$name:" <<<"$known"; then
    targets+=("$name")
  else
    echo "bench.sh: $name is not a target of this build; skipped" >&2
  fi
done
[ ${#targets[@]} -gt 0 ] || { echo "bench.sh: no benchmark to run" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 1

load() { cut -d' ' -f1-3 /proc/loadavg; }
# The benchmarks of windows and pictures need no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p "$logs"
start_load=$(load)
rows=()
failed=0
for name in "${targets[@]}"; do
  before=$(cut -d' ' -f1 /proc/loadavg)
  echo "bench.sh: running $name (load $before) ..." >&2
  ran=1
  if ! "$build/bin/$name" >"$logs/$name.log" 2>&1; then
    echo "bench.sh: $name failed, see $logs/$name.log" >&2
    failed=1
    ran=0
  fi
  after=$(cut -d' ' -f1 /proc/loadavg)
  found=0
  while IFS=$'\t' read -r _ measure figure goal verdict; do
    rows+=("$measure"$'\t'"$figure"$'\t'"$goal"$'\t'"$verdict"$'\t'"$before-$after")
    found=1
  # A benchmark that Google Benchmark runs more than once to size its iterations prints a
  # goal each time: the last (the measured run) counts.
  done < <(grep $'^GOAL\t' "$logs/$name.log" | tac | awk -F'\t' '!seen[$2]++' | tac)
  # A benchmark with no goal of its own (throughput figures only) is listed without a verdict.
  if [ $found = 0 ] && [ $ran = 1 ]; then
    rows+=("$name: figures only, no goal (see $logs/$name.log)"$'\t'"-"$'\t'"-"$'\t'"-"$'\t'"$before-$after")
  elif [ $found = 0 ]; then
    rows+=("$name: failed (see $logs/$name.log)"$'\t'"-"$'\t'"-"$'\t'"MISS"$'\t'"$before-$after")
  fi
done
end_load=$(load)

echo
echo "Load average (1, 5, 15 min) at the start: $start_load"
printf '%-78s %10s %9s %-5s %s\n' "measure" "figure" "goal" "" "load"
for row in "${rows[@]}"; do
  IFS=$'\t' read -r measure figure goal verdict span <<<"$row"
  printf '%-78s %10s %9s %-5s %s\n' "$measure" "$figure" "$goal" "$verdict" "$span"
done
echo "Load average (1, 5, 15 min) at the end: $end_load"
exit $failed

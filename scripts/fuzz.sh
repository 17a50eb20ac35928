#!/usr/bin/env bash
# Builds the libFuzzer drivers of fuzz/ with clang, the whole tree instrumented with
# AddressSanitizer and UndefinedBehaviorSanitizer, writes their seed corpora and runs each
# driver for the given number of seconds (default 60). A crash, a sanitizer report, a leak,
# an input that takes longer than 10 s or more than 2 GB stops that driver and fails the run;
# the input that did it is left in build-fuzz/findings/<driver>/.
#
#   scripts/fuzz.sh [seconds] [driver ...]    e.g. scripts/fuzz.sh 600 tiff_slide composite
#
# BUILD_DIR (default build-fuzz) and JOBS (default: the number of processors) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}

./scripts/deps.sh
# clang and its libFuzzer runtime (Debian packages) are needed only here.
if ! command -v clang++ >/dev/null || [ ! -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  echo "fuzz: installing clang and libclang-rt-dev"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

# Line tables only: the reports still name file and line, the build costs far less.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLUCIVUE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

seeds="$build/seeds"
rm -rf "$seeds"
"$build/bin/fuzz_seeds" "$seeds"
"$build/bin/fuzz_classifier_seeds" "$seeds"
# The damaged inputs the readers once failed on start their drivers' corpora too.
cp imagelib/tests/local/fixtures/rgba-8x8.jp2 "$seeds/jp2_slide/"
cp imagelib/tests/local/fixtures/rgba-8x8.jp2 "$seeds/jp2_file/"
cp imagelib/tests/local/fixtures/tile-declares-60417-tiles.j2k "$seeds/j2k_tile/"

# Every driver by default: each has a seed folder of its name (the suite's fuzz.replay_seeds
# holds every driver to that).
drivers=("$@")
if [ ${#drivers[@]} -eq 0 ]; then
  for folder in "$seeds"/*/; do
    drivers+=("$(basename "$folder")")
  done
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The sanitizers split their options at spaces and colons: the file's path goes in quotes.
export LSAN_OPTIONS="suppressions=\"$(pwd)/scripts/sanitize.supp\":print_suppressions=0"

failed=()
for driver in "${drivers[@]}"; do
  corpus="$build/corpus/$driver"
  findings="$build/findings/$driver"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $driver for ${seconds}s"
  if ! (cd "$findings" && "../../bin/fuzz_$driver" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -malloc_limit_mb=2048 -print_final_stats=1 "../../corpus/$driver" "../../seeds/$driver" \
          >"../$driver.log" 2>&1); then
    failed+=("$driver")
    tail -n 60 "$build/findings/$driver.log"
  else
    # The log may hold bytes a driver printed: read as text all the same.
    log="$build/findings/$driver.log"
    stat() { grep -a "^stat::$1:" "$log" | awk '{print $2}' || true; }
    coverage=$(grep -a 'DONE *cov:' "$log" | tail -n 1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true)
    echo "fuzz: $driver: $(stat number_of_executed_units) runs ($(stat average_exec_per_sec)/s), $coverage," \
      "$(stat new_units_added) new inputs, peak $(stat peak_rss_mb) MB"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $build/findings/)"
  exit 1
fi
echo "fuzz: every driver ran ${seconds}s without a finding"

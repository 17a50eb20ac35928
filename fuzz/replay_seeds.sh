#!/bin/sh
# Writes the seed corpora into a fresh folder and runs each driver, built as a plain program,
# once over its own seeds: every driver has seeds, and every seed must be read to its end
# without a crash.
#   replay_seeds.sh BIN_DIR WORK_DIR DRIVER...    (DRIVER: a driver's program name, fuzz_<name>)
set -eu
bin=$1
work=$2
shift 2
seeds=$work/seeds
# The drivers' own files go to a temporary folder of the run's.
TMPDIR=$work/tmp
export TMPDIR
rm -rf "$seeds" "$TMPDIR"
mkdir -p "$TMPDIR"
"$bin/fuzz_seeds" "$seeds" >/dev/null
"$bin/fuzz_classifier_seeds" "$seeds" >/dev/null
for program in "$@"; do
  driver=${program#fuzz_}
  if [ ! -d "$seeds/$driver" ]; then
    echo "$program has no seeds: fuzz_seeds or fuzz_classifier_seeds writes none into $driver/"
    exit 1
  fi
  if ! "$bin/$program" "$seeds/$driver/" >"$work/$driver.log" 2>&1; then
    echo "$program failed on its seeds:"
    tail -n 20 "$work/$driver.log"
    exit 1
  fi
done

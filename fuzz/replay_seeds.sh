#!/bin/sh
# Writes the seed corpora into a fresh folder and runs each driver, built as a plain program,
# once over its own seeds: every seed must be read to its end without a crash.
#   replay_seeds.sh BIN_DIR WORK_DIR
set -eu
bin=$1
seeds=$2/seeds
# The drivers' own files go to a temporary folder of the run's.
TMPDIR=$2/tmp
export TMPDIR
rm -rf "$seeds" "$TMPDIR"
mkdir -p "$TMPDIR"
"$bin/fuzz_seeds" "$seeds" >/dev/null
"$bin/fuzz_classifier_seeds" "$seeds" >/dev/null
for folder in "$seeds"/*/; do
  driver=$(basename "$folder")
  if ! "$bin/fuzz_$driver" "$folder" >"$2/$driver.log" 2>&1; then
    echo "fuzz_$driver failed on its seeds:"
    tail -n 20 "$2/$driver.log"
    exit 1
  fi
done

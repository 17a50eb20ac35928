#!/usr/bin/env bash
# Builds everything and starts the viewer on a slide (or on a sample slide it makes).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/bin/Lucivue" ]; then
  exec "$build/bin/Lucivue" "$@"
fi

cat <<MSG
The viewer program is not part of this build yet, so there is nothing to open a slide with.
What runs today is the test suite of the libraries built so far:
    ./test.sh
MSG
exit 1

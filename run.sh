#!/usr/bin/env bash
# Builds everything and starts the viewer on the slides given (or on a sample slide it makes).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
# The analysis window lists the plug-ins the machine has registered: those of this build.
"$build/bin/lucivue_register_plugins" "$(realpath "$build/lib/lucivue/plugins")" >/dev/null

args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  sample="$build/sample/sample.tif"
  if [ ! -f "$sample" ]; then
    mkdir -p "$(dirname "$sample")"
    "$build/bin/make_sample_slide" "$sample"
  fi
  args=("$(realpath "$sample")")
fi

# Without a display the program runs on a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$build/bin/Lucivue" "${args[@]}"
fi
exec "$build/bin/Lucivue" "${args[@]}"

#!/usr/bin/env bash
# Builds everything and starts the viewer on what the command line names: one slide, a slide and
# its annotation file, or an image set (.wmx) for several slides; without one, on a sample slide
# it makes. Switches (/M, /L, /T) pass through.
set -euo pipefail
cd "$(dirname "$0")"
usage() {
  echo "usage: ./run.sh [/M] [/L] [/T] [slide | slide annotations.xml | set.wmx | http://host:port/path]" >&2
  echo "  one slide, a slide and its annotation file, or an image set (.wmx) listing several slides" >&2
}

switches=()
names=()
for arg in "$@"; do
  case "$arg" in
    /[MmLlTt]) switches+=("$arg") ;;
    *) names+=("$arg") ;;
  esac
done
if [ ${#names[@]} -gt 2 ] || { [ ${#names[@]} -eq 2 ] && [[ ! "${names[1],,}" == *.xml ]]; }; then
  usage
  exit 2
fi

source scripts/build-folder.sh
./scripts/deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
# The analysis window lists the plug-ins the machine has registered: those of this build.
"$build/bin/lucivue_register_plugins" "$(realpath "$build/lib/lucivue/plugins")" >/dev/null

args=("${switches[@]}")
if [ ${#names[@]} -eq 2 ]; then
  # The viewer takes a slide and its annotation file only in double quotes.
  args+=("\"${names[0]}\"" "\"${names[1]}\"")
elif [ ${#names[@]} -eq 1 ]; then
  args+=("${names[0]}")
else
  sample="$build/sample/sample.tif"
  if [ ! -f "$sample" ]; then
    mkdir -p "$(dirname "$sample")"
    "$build/bin/make_sample_slide" "$sample"
  fi
  args+=("$(realpath "$sample")")
fi

# Without a display the program runs on a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$build/bin/Lucivue" "${args[@]}"
fi
exec "$build/bin/Lucivue" "${args[@]}"

#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer into its own folder and
# runs the tests there; any sanitizer report fails the run.
#
#   scripts/sanitize.sh            # every test
#   scripts/sanitize.sh --parsers  # only the tests of the code that parses outside input
#                                  # (image library and annotations), as CI runs it
#   scripts/sanitize.sh --threads  # the thread sanitizer over the tests of the code that
#                                  # shares state between threads, as CI runs it
#
# BUILD_DIR (default build-sanitize) and JOBS (default: the number of processors) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

scope=all
case "${1:-}" in
  --parsers) scope=parsers ;;
  --threads) scope=threads ;;
  "") ;;
  *) echo "usage: $0 [--parsers|--threads]" >&2; exit 2 ;;
esac

./scripts/deps.sh
if [ "$scope" = threads ]; then
  build=${BUILD_DIR:-build-tsan}
  jobs=${JOBS:-$(nproc)}
  root=$(pwd)
  flags="-O1 -g1"
  # Precompiled headers as LUCIVUE_PCH says; the one source that GCC 12 cannot compile so with
  # the thread sanitizer does without (viewport/iq/CMakeLists.txt).
  cmake -S . -B "$build" -G Ninja -DSANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" >/dev/null
  # The tests of the code that shares state between threads: waits and buffers, the image
  # library's cache, decode and prefetch threads and the controls that draw from them, the
  # scanner controllers and the conference.
  targets=(platform_tests messaging_tests imagelib_base_tests imagelib_file_tests imagelib_remote_tests
           imagelib_local_tests imagelib_client_tests viewport_control_tests viewport_iq_tests
           pindral_control_tests drovane_tests vistrel_tests conference_tests)
  # The JPEG 2000 codec library is loaded by name at run time (see --parsers).
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" Jentova
  export QT_QPA_PLATFORM=offscreen
  # Any report makes the test's process end with a failure status. Qt's own hand-overs between
  # threads are suppressed by name (scripts/sanitize-threads.supp); nothing of the suite is.
  # Fatal signals reach the program's own crash handler, as in any other build.
  signals="handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:$signals:suppressions='$root/scripts/sanitize-threads.supp'"
  labels=$(IFS='|'; echo "${targets[*]}")
  # Left out: the suites that drive the navigation control's input mapping, history, tracks
  # and playback with events and timer ticks made by hand on the test's own thread, and the
  # view table's cases below zoom 1, which take the same decode-pool path as its cases at 1
  # and above. Under the sanitizer they took half the run's time and share nothing between
  # threads that the tests kept do not.
  single_threaded='^(Pindric(Wheel|Thumb|Mouse|Keys|Zoom|Tracks|History|ImageLayout|Playback)Test\.|Table/ViewTableTest\..* zoom 0\.)'
  cd "$build"
  ctest --output-on-failure -j "$jobs" --timeout 300 -L "^($labels)\$" -E "$single_threaded"
  exit
fi
build=${BUILD_DIR:-build-sanitize}
jobs=${JOBS:-$(nproc)}
root=$(pwd)

# Stop at the first report of undefined behaviour instead of printing it and going on.
# Assertions stay on; -O1 keeps the run quick and -g1 (line tables only) the build, while the
# reports still name file and line.
flags="-O1 -g1 -fno-sanitize-recover=all"
cmake -S . -B "$build" -G Ninja -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" >/dev/null

if [ "$scope" = parsers ]; then
  targets=$(cmake --build "$build" --target help | sed -n 's/^\(imagelib_[a-z]*_tests\|annotations_tests\):.*/\1/p')
  # The JPEG 2000 codec library is loaded by name at run time: the tests of the slides whose
  # tiles it codes are skipped without it.
  targets="$targets Jentova"
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target $targets
else
  cmake --build "$build" -j "$jobs"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt keeps one fontconfig allocation for the life of the process; nothing else is suppressed.
# The sanitizers split their options at spaces and colons: the file's path goes in quotes.
export LSAN_OPTIONS="suppressions=\"$root/scripts/sanitize.supp\":print_suppressions=0"

cd "$build"
if [ "$scope" = parsers ]; then
  # Every test carries the name of its executable as its label.
  ctest --output-on-failure -j "$jobs" --timeout 300 -L '^(imagelib_[a-z]+_tests|annotations_tests)$'
else
  ctest --output-on-failure -j "$jobs" --timeout 300
fi

# Sourced by test.sh and run.sh from the checkout's top folder: sets `build` to the build folder
# and stops, before anything is built, when CMake could not build there.
build=${BUILD_DIR:-build}
case "$build" in
  /*) build_path=$build ;;
  *) build_path=$PWD/$build ;;
esac
# CMake refuses every custom command whose output path holds a "#".
if [[ "$build_path" == *"#"* ]]; then
  echo "$(basename "$0"): cannot build in \"$build_path\": CMake allows no \"#\" in a build folder's path; move the checkout or set BUILD_DIR to a folder without one" >&2
  exit 1
fi

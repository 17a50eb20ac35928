# Configures, builds and runs the project in moved_paths/ from a folder whose name holds a space,
# letters beyond ASCII and characters that patterns read otherwise; the paths compiled into its
# program must reach it whole and name files that are there.
#   cmake -DFIXTURE=<moved_paths folder> -DWORK=<scratch folder> -DLUCIVUE_CMAKE=<Lucivue.cmake>
#         -DGENERATOR=<generator> -DMAKE_PROGRAM=<its program> -DCXX=<compiler> -P moved_paths.cmake
set(source "${WORK}/My Slides ü [2]+(a)/moved_paths")
set(build "${source}/build")
file(REMOVE_RECURSE "${WORK}")
file(COPY "${FIXTURE}/" DESTINATION "${source}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("configuring" "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DLUCIVUE_CMAKE=${LUCIVUE_CMAKE}")
run("building" "${CMAKE_COMMAND}" --build "${build}")
run("running" "${build}/show_paths")

set(expected "${source}/show_paths.cpp|found\n${build}/show_paths|found\n")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the program's paths:\n${out}expected:\n${expected}")
endif()
# The paths went by the generated source, not by the command line.
file(READ "${build}/show_paths_paths.cpp" generated)
string(FIND "${generated}" "${source}/show_paths.cpp" at)
if(at LESS 0)
  message(FATAL_ERROR "the source file's path is not in the generated source:\n${generated}")
endif()
file(REMOVE_RECURSE "${WORK}")

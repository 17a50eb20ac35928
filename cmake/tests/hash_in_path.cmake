# A build folder whose path holds a "#", which CMake cannot build in: ./test.sh and ./run.sh say
# so in one line naming the folder before they do anything else, and a configure says so once.
#   cmake -DSOURCE=<the tree> -DWORK=<scratch folder> -P hash_in_path.cmake
set(build "${WORK}/slides #2/build")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

foreach(script test.sh run.sh)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "BUILD_DIR=${build}" bash "${SOURCE}/${script}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(expected "${script}: cannot build in \"${build}\": CMake allows no \"#\" in a build folder's path; move the checkout or set BUILD_DIR to a folder without one\n")
  if(status EQUAL 0 OR NOT err STREQUAL expected OR NOT out STREQUAL "" OR EXISTS "${build}")
    message(FATAL_ERROR "${script} ended with ${status}; its output:\n${out}\nits errors:\n${err}\nexpected:\n${expected}")
  endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " flat "${err}")
string(FIND "${flat}" "Cannot build in \"${build}\": CMake allows no \"#\" in a build folder's path." at)
string(FIND "${err}" "is not allowed" refused)
if(status EQUAL 0 OR at LESS 0 OR refused GREATER_EQUAL 0)
  message(FATAL_ERROR "configuring ended with ${status}; its errors:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")

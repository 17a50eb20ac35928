# Fails, naming the files and lines, where the program starts a thread other than through
# platform/Thread.h (platform::Thread, platform::CreateThread), which gives every thread the stack
# its crash line is written on; a thread started another way would die of an overflow of its
# own stack without a word. Test code (tests/ folders) may start threads as it likes.
#   cmake -DROOT=<source tree> -DFOLDERS=<top folder>,<top folder>,... -P thread_starts.cmake
string(REPLACE "," ";" folders "${FOLDERS}")
set(starts "std::j?thread([^:]|$)|pthread_create|QThread::create|QtConcurrent|QThreadPool|std::async|public[ \t]+QThread([^A-Za-z0-9_]|$)")
set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${ROOT}"
       "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.c" "${ROOT}/${folder}/*.cc"
       "${ROOT}/${folder}/*.cpp")
  foreach(source ${sources})
    if(source MATCHES "(^|/)tests/" OR source MATCHES "^platform/Thread\\.(h|cpp)$")
      continue()
    endif()
    file(STRINGS "${ROOT}/${source}" lines REGEX "${starts}")
    foreach(line ${lines})
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "${starts}")
        string(STRIP "${line}" line)
        string(APPEND found "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "threads started other than through platform/Thread.h:${found}")
endif()

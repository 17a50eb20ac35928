# lucivue_test(<name> SOURCES_GLOB <dir> LIBS <libs...>)
# One GoogleTest executable per tests folder; every *.cpp in it is part of the test.
function(lucivue_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  # Modules and programs that tests load are built by their own rules.
  list(FILTER srcs EXCLUDE REGEX "/fixtures/")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lucivue_testing GTest::gtest GTest::gmock GTest::gtest_main)
  # Each test is labelled with its executable, so a run can pick whole executables (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
endfunction()

# lucivue_static_library(<name> DIR <dir> LIBS <libs...>): a static library of every *.cpp in DIR
# (not recursing into tests/).
function(lucivue_static_library name)
  cmake_parse_arguments(L "" "DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${L_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# Debug information of RelWithDebInfo builds (the default type, which ./test.sh, ./run.sh and CI
# build). Line tables are enough for backtraces, test failures and sanitizer reports to name file
# and line, and compile a tenth quicker than full information, which a debugger needs for
# variables and types: -DLUCIVUE_DEBUG_INFO=full.
set(LUCIVUE_DEBUG_INFO lines CACHE STRING "Debug information of RelWithDebInfo builds: lines or full")
set_property(CACHE LUCIVUE_DEBUG_INFO PROPERTY STRINGS lines full)
if(LUCIVUE_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(NOT LUCIVUE_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "LUCIVUE_DEBUG_INFO must be lines or full, not \"${LUCIVUE_DEBUG_INFO}\"")
endif()

# mold links the test executables, libraries and modules several times quicker than GNU ld;
# scripts/deps.sh installs it, and without it the compiler's own linker is used.
# -DLUCIVUE_LINKER=default keeps the compiler's linker; another name (lld, gold, bfd) is passed
# as -fuse-ld=<name>.
set(LUCIVUE_LINKER auto CACHE STRING "Linker: auto (mold when present), default, or a -fuse-ld name")
if(NOT LUCIVUE_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  if(LUCIVUE_LINKER STREQUAL "auto")
    set(_lucivue_ld mold)
  else()
    set(_lucivue_ld ${LUCIVUE_LINKER})
  endif()
  check_linker_flag(CXX "-fuse-ld=${_lucivue_ld}" LUCIVUE_HAS_LD_${_lucivue_ld})
  if(LUCIVUE_HAS_LD_${_lucivue_ld})
    add_link_options(-fuse-ld=${_lucivue_ld})
  elseif(NOT LUCIVUE_LINKER STREQUAL "auto")
    message(FATAL_ERROR "LUCIVUE_LINKER=${LUCIVUE_LINKER}: the compiler cannot link with -fuse-ld=${_lucivue_ld}")
  endif()
endif()

option(LUCIVUE_TEST_LINE_TABLES
  "Compile the test sources with line tables only in RelWithDebInfo builds (with LUCIVUE_DEBUG_INFO=full the code under test keeps full debug information)" ON)
# GoogleTest's macros make large functions that the optimiser spends most of a test source's
# compile time on (at -O1 with the sanitizers, up to a minute a source); -Og compiles them a third
# to a half quicker and still runs them fast. Only test sources are affected, and only in build
# types that optimise (RelWithDebInfo, and the -O1 of scripts/sanitize.sh); the code under test
# keeps the build type's optimisation.
option(LUCIVUE_TEST_OG "Compile the test sources with -Og in build types that optimise (the code under test keeps its optimisation)" ON)
set(_lucivue_test_og "")
if(LUCIVUE_TEST_OG)
  foreach(config ${CMAKE_BUILD_TYPE} ${CMAKE_CONFIGURATION_TYPES})
    string(TOUPPER "${config}" upper)
    if(" ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}} " MATCHES " -O([1-3sz]|fast)? ")
      list(APPEND _lucivue_test_og "$<$<CONFIG:${config}>:-Og>")
    endif()
  endforeach()
endif()

# lucivue_test(<name> SOURCES_GLOB <dir> LIBS <libs...> [TIMEOUT <seconds>])
# One GoogleTest executable per tests folder; every *.cpp in it is part of the test. TIMEOUT
# gives its tests a longer limit than the run's default, for work that takes minutes on a
# busy two-processor machine.
function(lucivue_test name)
  cmake_parse_arguments(T "" "DIR;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  # Modules and programs that tests load are built by their own rules.
  list(FILTER srcs EXCLUDE REGEX "/fixtures/")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lucivue_testing GTest::gtest GTest::gmock GTest::gtest_main)
  # Failures and backtraces still name file and line; the full debug information of test code
  # costs a third of its compile time and most of its link time.
  if(LUCIVUE_TEST_LINE_TABLES)
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  target_compile_options(${name} PRIVATE ${_lucivue_test_og})
  # Each test is labelled with its executable, so a run can pick whole executables (ctest -L).
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name} ${timeout})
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

# Precompiled headers. Every C++ target of the tree with at least LUCIVUE_PCH_MIN_SOURCES sources
# compiles the standard library headers most sources use, plus those of Qt, Qt Test and
# GoogleTest when it links them (directly or through its libraries), once per target instead of
# once per source. Only outside headers go in: the tree's own headers change too often. The set is
# chosen after every folder has declared its targets, so new folders need nothing. A target that
# must not have them sets the target property LUCIVUE_NO_PCH; a source sets
# SKIP_PRECOMPILE_HEADERS (for instance one that uses Qt's keywords "signals", "slots" or "emit" as
# plain names).
# Each precompiled header takes 100 to 220 MB, some 7.5 GB for the whole tree, so they are on
# where asked: -DLUCIVUE_PCH=ON, or LUCIVUE_PCH=ON in the environment of the first configure.
if(DEFINED ENV{LUCIVUE_PCH})
  set(_lucivue_pch_default $ENV{LUCIVUE_PCH})
else()
  set(_lucivue_pch_default OFF)
endif()
option(LUCIVUE_PCH "Precompile the standard, Qt and GoogleTest headers of each target" ${_lucivue_pch_default})
# ccache caches compilations against a precompiled header only with this sloppiness; the build
# makes each header before its users.
if(LUCIVUE_PCH AND CCACHE_PROGRAM)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${LUCIVUE_CCACHE_ENV}
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  endforeach()
endif()
set(LUCIVUE_PCH_MIN_SOURCES 4 CACHE STRING "Fewest C++ sources for which a target gets precompiled headers")

set(_lucivue_pch_std
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <string> <string_view>
  <thread> <utility> <vector>)
set(_lucivue_pch_qtcore <QByteArray> <QCoreApplication> <QObject> <QPointer> <QString> <QStringList>
  <QTimer> <QVariant>)
set(_lucivue_pch_qtgui <QColor> <QImage> <QPainter>)
set(_lucivue_pch_qtwidgets <QAction> <QApplication> <QCheckBox> <QDialog> <QLabel> <QLineEdit>
  <QPushButton> <QWidget>)
set(_lucivue_pch_gtest <gtest/gtest.h>)
set(_lucivue_pch_qttest <QTest>)

# Every library a target links, directly or through the libraries it links.
function(_lucivue_link_closure target out)
  set(seen "")
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  while(todo)
    list(POP_FRONT todo item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "[$<>]" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_lucivue_add_pch target)
  get_target_property(opt_out ${target} LUCIVUE_NO_PCH)
  get_target_property(has_pch ${target} PRECOMPILE_HEADERS)
  get_target_property(reuses ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(opt_out OR has_pch OR reuses)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH srcs count)
  if(count LESS LUCIVUE_PCH_MIN_SOURCES)
    return()
  endif()
  _lucivue_link_closure(${target} libs)
  set(headers ${_lucivue_pch_std})
  if(Qt6::Core IN_LIST libs)
    list(APPEND headers ${_lucivue_pch_qtcore})
  endif()
  if(Qt6::Gui IN_LIST libs)
    list(APPEND headers ${_lucivue_pch_qtgui})
  endif()
  if(Qt6::Widgets IN_LIST libs)
    list(APPEND headers ${_lucivue_pch_qtwidgets})
  endif()
  if(GTest::gtest IN_LIST libs)
    list(APPEND headers ${_lucivue_pch_gtest})
  endif()
  if(Qt6::Test IN_LIST libs)
    list(APPEND headers ${_lucivue_pch_qttest})
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
  # libstdc++ silences these three in its own inline code with diagnostic pragmas, which GCC
  # before 13 does not keep in a precompiled header: they would fire, falsely, inside std::string.
  set(old_gcc "$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>")
  target_compile_options(${target} PRIVATE
    "$<${old_gcc}:-Wno-array-bounds>" "$<${old_gcc}:-Wno-stringop-overflow>" "$<${old_gcc}:-Wno-stringop-overread>")
endfunction()

# Calls <fn>(<target>) for every target that compiles sources, declared in <dir> and the folders
# below it.
function(_lucivue_for_each_target dir fn)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      cmake_language(CALL ${fn} ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _lucivue_for_each_target(${subdir} ${fn})
  endforeach()
endfunction()

function(_lucivue_add_all_pch)
  if(LUCIVUE_PCH)
    _lucivue_for_each_target(${CMAKE_SOURCE_DIR} _lucivue_add_pch)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _lucivue_add_all_pch)

# Paths compiled into tests and tools (modules they load, fixture folders) would make every such
# source's command line name the clone it is built in, and so miss the compiler cache in every
# other clone. A definition NAME="<path in the build or source tree>" is therefore moved out of the
# command line: NAME becomes the name of a constant that one small generated source of the target
# defines, declared by a generated header (the same text in every clone) that each C++ source of
# the target includes first. Only that generated source differs between clones.
function(_lucivue_move_paths target)
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  get_target_property(srcs ${target} SOURCES)
  if(NOT defs OR NOT srcs)
    return()
  endif()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  if(NOT srcs)
    return()
  endif()
  set(kept "")
  set(declarations "")
  set(definitions "")
  foreach(def ${defs})
    if(def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
      set(name "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      # Folders are compared by their components, not as patterns: a folder's name may hold
      # characters that a regular expression reads otherwise ("+", "[", "(").
      set(in_binary FALSE)
      set(in_source FALSE)
      if(NOT value MATCHES "^\\$<")
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${value}" NORMALIZE in_binary)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${value}" NORMALIZE in_source)
      endif()
      if(value MATCHES "^\\$<TARGET_FILE:" OR in_binary OR in_source)
        string(APPEND declarations "extern const char lucivue_path_${name}[];\n")
        string(APPEND definitions "extern const char lucivue_path_${name}[] = \"${value}\";\n")
        list(APPEND kept "${name}=lucivue_path_${name}")
        continue()
      endif()
    endif()
    list(APPEND kept "${def}")
  endforeach()
  if(NOT declarations)
    return()
  endif()
  get_target_property(bindir ${target} BINARY_DIR)
  set(header ${bindir}/${target}_paths.h)
  set(source ${bindir}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${header} CONTENT "#pragma once\n${declarations}")
  file(GENERATE OUTPUT ${source} CONTENT "#include \"${target}_paths.h\"\n${definitions}")
  set_target_properties(${target} PROPERTIES COMPILE_DEFINITIONS "${kept}")
  target_sources(${target} PRIVATE ${source})
  # Option and file in one argument: the build quotes it whole, whatever the folders' names hold
  # (spaces, quotes), where a "SHELL:" option would be split at a space in them.
  set(include_option "$<$<COMPILE_LANGUAGE:CXX>:-include${header}>")
  get_target_property(pch ${target} PRECOMPILE_HEADERS)
  if(NOT pch)
    target_compile_options(${target} PRIVATE "${include_option}")
    return()
  endif()
  # GCC takes a precompiled header only when it is the first thing a source includes: an
  # -include before it would have every source parse the headers again. The declarations go
  # into the precompiled header instead, named relative to it (CMakeFiles/<target>.dir/ below
  # the header's folder), so that no folder's name goes into an #include. Sources that do
  # without the precompiled header take them as an option.
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:\"../../${target}_paths.h\">")
  foreach(src ${srcs})
    get_source_file_property(skip ${src} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(skip)
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS "${include_option}")
    endif()
  endforeach()
endfunction()

function(_lucivue_move_all_paths)
  _lucivue_for_each_target(${CMAKE_SOURCE_DIR} _lucivue_move_paths)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _lucivue_move_all_paths)

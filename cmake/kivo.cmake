# Helpers shared by the folders.
#
# The modules are ordered in layers, lowest first (docs/ARCHITECTURE.md,
# "Layers"; scripts/layers.txt maps every file to its layer, and
# scripts/check-layers keeps the includes in that direction). The sources
# of src/ are built as one static library per layer, kivo_<layer>, each
# linked to the layer below it, so that the executable, the tools and the
# tests link them in layer order in one pass: a layer never calls one above
# it by name, it offers a hook the higher layer's install function sets.

# The folders under src/ (and tests/) that hold subsystems.
set(KIVO_SUBSYSTEMS foundation disam filemgr nativefs interp compiler procrt frames executors screen
    rtlib dictionary report drivers editors designer)

# Reads scripts/layers.txt through its one reader, scripts/layers.py (which
# the checks and the doc generator use as well): KIVO_LAYERS (the layers,
# lowest first) and, per source file of src/ but program/main.cpp, the layer
# of the first pattern that matches it, as the list KIVO_LAYER_SRCS_<layer>.
# The folders' test seams (FOLDER_testseam.cpp) are no layer's:
# KIVO_TESTSEAM_SRCS, for the test library.
function(kivo_read_layers)
  set(_reader ${PROJECT_SOURCE_DIR}/scripts/layers.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/layers.txt ${_reader})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${_reader} order ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _order ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "scripts/layers.py: ${_err}")
  endif()
  set(_layers)
  string(REGEX MATCHALL "[^\n]+" _order "${_order}")
  foreach(_line IN LISTS _order)
    string(REGEX REPLACE "^[0-9]+\t" "" _l "${_line}")
    list(APPEND _layers ${_l})
    set(_srcs_${_l})
  endforeach()
  set(_seams)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cpp)
  list(SORT _files)
  set(_ask)
  foreach(_f IN LISTS _files)
    if(_f STREQUAL "src/program/main.cpp")
      continue()
    endif()
    # A folder's test seams (src/FOLDER/MODULE_testseam.cpp) are built into
    # the test library only, never into a layer.
    if(_f MATCHES "_testseam\\.cpp$")
      list(APPEND _seams ${PROJECT_SOURCE_DIR}/${_f})
      continue()
    endif()
    string(APPEND _ask "${_f}\n")
  endforeach()
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/kivo_layer_sources.txt)
  file(WRITE ${_list} "${_ask}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${_reader} map ${PROJECT_SOURCE_DIR}
    INPUT_FILE ${_list} OUTPUT_VARIABLE _map ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "scripts/layers.py: ${_err}")
  endif()
  # RANK<TAB>LAYER<TAB>PATH a line; RANK -1 where no pattern takes the file.
  string(REGEX MATCHALL "[^\n]+" _map "${_map}")
  foreach(_line IN LISTS _map)
    if(NOT _line MATCHES "^(-?[0-9]+)\t([^\t]+)\t(.+)$")
      message(FATAL_ERROR "scripts/layers.py: an unexpected line: ${_line}")
    endif()
    if(CMAKE_MATCH_1 EQUAL -1)
      message(FATAL_ERROR "${CMAKE_MATCH_3} has no layer in scripts/layers.txt")
    endif()
    list(APPEND _srcs_${CMAKE_MATCH_2} ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_3})
  endforeach()
  set(KIVO_LAYERS ${_layers} PARENT_SCOPE)
  set(KIVO_TESTSEAM_SRCS ${_seams} PARENT_SCOPE)
  foreach(_l IN LISTS _layers)
    set(KIVO_LAYER_SRCS_${_l} ${_srcs_${_l}} PARENT_SCOPE)
  endforeach()
endfunction()

# The test programs' own code (the cases and their support library) is
# compiled without optimisation (-O0) in the sanitized build: the
# optimiser's passes over the large bodies GoogleTest's assertions expand to
# took most of the build's time (-O0 compiles a unit of eight test files in
# about three quarters of -Og's time), while what the tests spend their time
# in, the code of src/ and the programs they start (kivo_scripted's
# stand-ins too), stays at -O1.
#
# The same bodies made the sanitizers' instrumentation the larger half of
# what was left: a check of every pointer the assertions' temporaries pass
# (null, alignment, object size, dynamic type) and a poisoned stack slot for
# each temporary's lifetime. The tests' own code leaves those five out; it
# keeps AddressSanitizer's heap, stack and global bounds checks and
# UndefinedBehaviorSanitizer's arithmetic, shift, bounds, enum, bool,
# return and unreachable checks. Everything of src/ and of the programs the
# tests start keeps every check, and the sanitizers' run-time catches a bad
# free, a leak or a heap overflow wherever the call came from.
#
# Nor do they carry line tables (-g0), which took a quarter of each unit's
# time: a sanitizer's report still names the test's functions from the
# symbol table and the lines of every frame in src/, and a failed
# assertion gives its own file and line.
function(kivo_test_code target)
  if(KIVO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0
      -fno-sanitize=null,alignment,object-size,vptr
      -fno-sanitize-address-use-after-scope)
    if(NOT KIVO_FULL_DEBUG_INFO)
      target_compile_options(${target} PRIVATE -g0)
    endif()
  endif()
endfunction()

# The precompiled headers the test programs share: compiled once, with the
# flags and definitions every test program's own code has.
function(kivo_test_headers)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  add_library(kivo_test_headers OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_headers.cpp)
  kivo_test_code(kivo_test_headers)
  target_link_libraries(kivo_test_headers PRIVATE kivo_all GTest::gmock GTest::gtest)
  target_compile_definitions(kivo_test_headers PRIVATE KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(kivo_test_headers PRIVATE <gtest/gtest.h> <string> <vector> <cstring> <map> <algorithm>)
endfunction()

# The shared main of the test programs (tests/support/test_main.cpp),
# compiled once for all of them.
function(kivo_test_main)
  add_library(kivo_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  kivo_test_code(kivo_test_main)
  target_link_libraries(kivo_test_main PRIVATE kivo_all kivo_testsupport GTest::gtest)
  target_compile_definitions(kivo_test_main PRIVATE KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(kivo_test_main REUSE_FROM kivo_test_headers)
  endif()
endfunction()

# One test executable per subsystem folder under tests/, its cases
# registered with CTest in groups.
function(kivo_test_suite name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(test_${name} ${_srcs} $<TARGET_OBJECTS:kivo_test_main>)
  # The files are compiled eight to a unit: each test file alone spends
  # most of its time on what every test file repeats (GoogleTest's templates
  # instantiated anew in each unit, the runtime's headers), which a unit of
  # eight does once. The files listed in tests/compiled-apart.txt, whose
  # local names clash with a neighbour's, are compiled each on its own.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  file(STRINGS ${PROJECT_SOURCE_DIR}/tests/compiled-apart.txt _apart REGEX "^[^#]")
  list(TRANSFORM _apart PREPEND ${PROJECT_SOURCE_DIR}/)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/compiled-apart.txt)
  foreach(_src IN LISTS _srcs)
    if(_src IN_LIST _apart)
      set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  kivo_test_code(test_${name})
  target_link_libraries(test_${name} PRIVATE kivo_all kivo_testsupport GTest::gmock GTest::gtest)
  target_compile_definitions(test_${name} PRIVATE KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(test_${name} kivo)
  # The headers nearly every test file includes, GoogleTest above all, are
  # compiled once for every suite (kivo_test_headers). Not under ccache,
  # which caches each file whole and cannot use a precompiled header.
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(test_${name} REUSE_FROM kivo_test_headers)
  endif()
  # Its cases are registered with CTest in groups, each group one process
  # (cmake/kivo-test-groups.cmake), when ctest starts: the list of the
  # program's cases and the costs of tests/costs.cmake decide the groups.
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_groups_include.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/kivo-test-groups.cmake]==])
kivo_test_groups([==[$<TARGET_FILE:test_${name}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  [==[${CMAKE_BINARY_DIR}/gtest-xml]==] [==[${PROJECT_SOURCE_DIR}/tests/costs.cmake]==]
  [==[${CMAKE_CURRENT_BINARY_DIR}/test_${name}_groups.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# Helpers shared by the subsystem folders.
#
# Every subsystem folder under src/ is one static library named kivo_<folder>
# made of all the .cpp files in it. The modules are ordered in layers
# (docs/ARCHITECTURE.md, scripts/layers.txt); while includes against them
# remain (scripts/layers-debt.txt) a folder's library still calls a higher
# one, so the executable and the tests link all of them as one group through
# the interface target kivo_all.

set(KIVO_SUBSYSTEMS foundation filemgr nativefs interp compiler procrt screen
    rtlib dictionary report drivers editors)

function(kivo_subsystem name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(kivo_${name} STATIC ${_srcs})
  target_include_directories(kivo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kivo_${name} PUBLIC kivo_deps)
endfunction()

# One test executable per subsystem folder under tests/, each of its cases
# registered with CTest.
function(kivo_test_suite name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(test_${name} ${_srcs})
  target_link_libraries(test_${name} PRIVATE kivo_all kivo_testsupport GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(test_${name} kivo)
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

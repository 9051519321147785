# Registers the cases of one test program with CTest in groups, read by
# ctest itself (a TEST_INCLUDE_FILES script, cmake/kivo.cmake). Starting and
# ending a sanitized test program costs about half a CPU-second, more than
# most cases take, so a group of cases runs in one process:
#   - a case whose cost (tests/costs.cmake) is at least KIVO_ALONE_COST
#     seconds is a group of its own, named as the case ("Suite.Case"), so
#     ctest spreads the long cases over the cores;
#   - the other cases of a suite run together, in the order of the program,
#     in groups of at most KIVO_GROUP_COST seconds (a case of unknown cost
#     counts KIVO_CASE_COST): "Suite" when one group holds them all, else
#     "Suite#1", "Suite#2" ...;
#   - a suite named by kivo_suite_alone() (tests/costs.cmake) keeps one
#     process per case, named as the case.
# A group's cost is the sum of its cases', its label the program's name
# (ctest -L test_nativefs runs the groups of one program). Each group writes its cases'
# results and times to gtest-xml/<program>/<group>.xml of the build tree
# (scripts/test-summary and scripts/test-costs read them). The list of
# groups is kept in a file beside the program and made again when the
# program, the costs or this script change.

set(KIVO_ALONE_COST 10)
set(KIVO_GROUP_COST 12)
set(KIVO_CASE_COST 0.3)

# The cost of a case, from tests/costs.cmake.
function(kivo_case_cost name seconds)
  set_property(GLOBAL PROPERTY "kivo_cost:${name}" ${seconds})
endfunction()

# A suite whose every case runs in a process of its own.
function(kivo_suite_alone suite)
  set_property(GLOBAL PROPERTY "kivo_alone:${suite}" 1)
endfunction()

# Adds `seconds` (a decimal number) as thousandths to the variable `var`.
function(_kivo_add_millis var seconds)
  if(seconds MATCHES "^([0-9]+)\\.([0-9]*)$")
    string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 _kam_frac)
    math(EXPR _kam_add "${CMAKE_MATCH_1} * 1000 + 1${_kam_frac} - 1000")
  else()
    math(EXPR _kam_add "${seconds} * 1000")
  endif()
  math(EXPR _kam_sum "${${var}} + ${_kam_add}")
  set(${var} ${_kam_sum} PARENT_SCOPE)
endfunction()

# One group: the cases `filter` of `exe`, their results written to `xml`.
# A name another program's group took already gets the program's name in
# front ("test_procrt/Hooks"): ctest sets a test's properties by its name.
function(kivo_group name exe filter xml workdir cost timeout)
  get_filename_component(_prog "${exe}" NAME)
  get_property(_taken GLOBAL PROPERTY "kivo_group:${name}")
  if(_taken AND NOT _taken STREQUAL _prog)
    set(name "${_prog}/${name}")
  endif()
  set_property(GLOBAL PROPERTY "kivo_group:${name}" "${_prog}")
  add_test("${name}" "${exe}" "--gtest_filter=${filter}" "--gtest_output=xml:${xml}")
  # AddressSanitizer's quarantine of freed memory at 32 MB rather than 256:
  # a use after free is still caught while the block waits among the last
  # 32 MB freed, and the test processes and the sessions they start touch
  # far fewer new pages (the kernel's share of the run fell by a third).
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${workdir}" COST ${cost} TIMEOUT ${timeout}
    LABELS "${_prog}" ENVIRONMENT "ASAN_OPTIONS=quarantine_size_mb=32")
endfunction()

# Writes to `ctest_file` the kivo_group lines of the groups of `exe`.
function(kivo_write_test_groups exe workdir xml_dir costs ctest_file)
  include(${costs})
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}" TIMEOUT 60
    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  get_filename_component(_prog "${exe}" NAME)
  if(NOT _rc EQUAL 0)
    # A program that cannot list its cases is one failing test, until it
    # lists them.
    file(REMOVE "${ctest_file}")
    add_test(${_prog}_CANNOT_LIST "${exe}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  math(EXPR _alone_ms "${KIVO_ALONE_COST} * 1000")
  math(EXPR _group_ms "${KIVO_GROUP_COST} * 1000")
  set(_case_ms 0)
  _kivo_add_millis(_case_ms ${KIVO_CASE_COST})

  # Per suite, in order: the cases that run alone and the groups of the
  # others (each "name|cases joined by :|thousandths").
  set(_suites)
  set(_suite "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  #.*$" "" _line "${_line}")
    if(_line MATCHES "^([^ ].*)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
      list(APPEND _suites "${_suite}")
      set(_cases_${_suite})
    elseif(_line MATCHES "^  ([^ ]+)$" AND NOT _suite STREQUAL "")
      list(APPEND _cases_${_suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(_text "")
  foreach(_suite IN LISTS _suites)
    if(_suite MATCHES "^DISABLED_")
      continue()
    endif()
    get_property(_suite_alone GLOBAL PROPERTY "kivo_alone:${_suite}")
    set(_groups)
    set(_cur "")
    set(_cur_ms 0)
    foreach(_case IN LISTS _cases_${_suite})
      if(_case MATCHES "^DISABLED_")
        continue()
      endif()
      set(_full "${_suite}.${_case}")
      get_property(_cost GLOBAL PROPERTY "kivo_cost:${_full}")
      set(_ms 0)
      if("${_cost}" STREQUAL "")
        set(_ms ${_case_ms})
      else()
        _kivo_add_millis(_ms ${_cost})
      endif()
      if(_suite_alone OR _ms GREATER_EQUAL _alone_ms)
        list(APPEND _groups "${_full}|${_full}|${_ms}")
        continue()
      endif()
      math(EXPR _next "${_cur_ms} + ${_ms}")
      if(NOT _cur STREQUAL "" AND _next GREATER _group_ms)
        list(APPEND _groups "#|${_cur}|${_cur_ms}")
        set(_cur "")
        set(_cur_ms 0)
      endif()
      if(_cur STREQUAL "")
        set(_cur "${_full}")
      else()
        set(_cur "${_cur}:${_full}")
      endif()
      math(EXPR _cur_ms "${_cur_ms} + ${_ms}")
    endforeach()
    if(NOT _cur STREQUAL "")
      list(APPEND _groups "#|${_cur}|${_cur_ms}")
    endif()
    # The groups of several cases are numbered when there are more than one.
    set(_many 0)
    foreach(_g IN LISTS _groups)
      if(_g MATCHES "^#")
        math(EXPR _many "${_many} + 1")
      endif()
    endforeach()
    set(_no 0)
    foreach(_g IN LISTS _groups)
      string(REPLACE "|" ";" _parts "${_g}")
      list(GET _parts 0 _name)
      list(GET _parts 1 _filter)
      list(GET _parts 2 _ms)
      if(_name STREQUAL "#")
        math(EXPR _no "${_no} + 1")
        if(_many GREATER 1)
          set(_name "${_suite}#${_no}")
        else()
          set(_name "${_suite}")
        endif()
      endif()
      string(MAKE_C_IDENTIFIER "${_name}" _file)
      math(EXPR _cost "(${_ms} + 999) / 1000")
      # Four times the cost, and at least the five minutes one case had.
      math(EXPR _timeout "${_cost} * 4")
      if(_timeout LESS 300)
        set(_timeout 300)
      endif()
      string(APPEND _text "kivo_group([=[${_name}]=] [==[${exe}]==] [==[${_filter}]==] "
        "[==[${xml_dir}/${_prog}/${_file}.xml]==] [==[${workdir}]==] ${_cost} ${_timeout})\n")
    endforeach()
  endforeach()
  # Written whole and renamed into place: a ctest started meanwhile reads
  # the old list or the new, never half of one.
  string(RANDOM LENGTH 8 _tag)
  file(WRITE "${ctest_file}.${_tag}" "${_text}")
  file(RENAME "${ctest_file}.${_tag}" "${ctest_file}")
endfunction()

# The groups of `exe`, made again when it, the costs or this script changed.
function(kivo_test_groups exe workdir xml_dir costs ctest_file)
  if(NOT EXISTS "${exe}")
    get_filename_component(_prog "${exe}" NAME)
    add_test(${_prog}_NOT_BUILT ${_prog}_NOT_BUILT)
    return()
  endif()
  if(NOT EXISTS "${ctest_file}" OR NOT "${ctest_file}" IS_NEWER_THAN "${exe}" OR
     NOT "${ctest_file}" IS_NEWER_THAN "${costs}" OR NOT "${ctest_file}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    kivo_write_test_groups("${exe}" "${workdir}" "${xml_dir}" "${costs}" "${ctest_file}")
  endif()
  if(EXISTS "${ctest_file}")
    include("${ctest_file}")
  endif()
endfunction()

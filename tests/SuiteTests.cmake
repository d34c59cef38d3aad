# Run after a test program is built (cmake -P): asks it for its suites and writes one ctest test per
# suite to OUTPUT.
#
# One process per suite, not per test: a sanitized test program spends 0.2-0.5 s of CPU starting and
# checking for leaks at exit, and with one process per test that was a third of the suite's CPU time
# on a two-core machine. The suites' tests still run one after another in their own program, as they
# do when a developer runs it, and gtest's XML report keeps each test's own time and result.
#
#   -D PROGRAM=<test program> -D OUTPUT=<file> -D REPORTS=<folder for the XML reports>
#   -D DESKTOP_FILTER=<gtest filter of the suites that take turns on the one desktop>

cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM OUTPUT REPORTS DESKTOP_FILTER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SuiteTests.cmake: ${variable} is not set")
  endif()
endforeach()

# The suites of a listing, in its order, and how many enabled tests each has (its time limit grows
# with it). Suite lines are those not indented; a typed or parametrised suite's line carries a
# comment after the name, and its name a prefix ("Codecs/CaptureEndToEnd."). A suite with no enabled
# test would run nothing and pass, so it is left out.
function(suites_of filter out)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${filter}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} did not list its tests (exit ${status}):\n${errors}")
  endif()
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      if(NOT suite IN_LIST suites)
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
      math(EXPR count_${suite} "${count_${suite}} + 1")
      set(count_${suite} ${count_${suite}} PARENT_SCOPE)
    endif()
  endforeach()
  set(${out} "${suites}" PARENT_SCOPE)
endfunction()

suites_of("*" all_suites)
suites_of("${DESKTOP_FILTER}" desktop_suites)
get_filename_component(program_name "${PROGRAM}" NAME)

set(script "")
foreach(suite IN LISTS all_suites)
  set(count ${count_${suite}})
  # Five minutes for one test, as before, and one more for each further test of the suite.
  math(EXPR timeout "300 + 60 * (${count} - 1)")
  string(REPLACE "/" "_" report "${suite}")
  set(name "${program_name}:${suite}")
  set(command "\"${PROGRAM}\" \"--gtest_filter=${suite}.*\" \"--gtest_output=xml:${REPORTS}/${program_name}.${report}.xml\"")
  if(NOT suite IN_LIST desktop_suites)
    string(APPEND script "add_test(\"${name}\" ${command})\n"
      "set_tests_properties(\"${name}\" PROPERTIES TIMEOUT ${timeout} COST ${count})\n")
  else()
    # The desktop suites take turns, and start first: together they are the longest chain of the
    # run, and the other suites fill the remaining slots around them.
    math(EXPR cost "1000 + ${count}")
    string(APPEND script "add_test(\"${name}\" ${command})\n"
      "set_tests_properties(\"${name}\" PROPERTIES TIMEOUT ${timeout} RESOURCE_LOCK desktop COST ${cost})\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")

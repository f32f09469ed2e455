# Run by CTest before the tests (see ks_add_test_batches in KsTargets.cmake):
# lists the cases of one test program and writes CTEST_FILE with one CTest
# test per batch of at most BATCH_SIZE cases of one GoogleTest suite (0: the
# whole suite). Each batch runs its cases one after the other, each in a
# process of its own forked from the program (tests/support/case_processes.h),
# stopped after CASE_TIMEOUT seconds.
#
# Input variables: EXECUTABLE WORKING_DIR PREFIX LABEL CASE_TIMEOUT BATCH_SIZE CTEST_FILE

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXECUTABLE} failed (${result}):\n${listing}\n${listing_errors}")
endif()

# One list entry per line; a ";" in a parameter's comment stays inside it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "  # GetParam() = ..." and "  # TypeParam = ..." comments are not names.
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^  (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" case_name)
    if(NOT case_name MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND cases_${suite_id} "${suite}.${case_name}")
    endif()
  else()
    string(STRIP "${line}" suite)
    string(REGEX REPLACE "\\.$" "" suite "${suite}")
    string(MAKE_C_IDENTIFIER "${suite}" suite_id)
    list(APPEND suites "${suite}")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" suite_id)
  list(LENGTH cases_${suite_id} count)
  if(count EQUAL 0)
    continue()
  endif()
  if(BATCH_SIZE LESS_EQUAL 0 OR count LESS_EQUAL BATCH_SIZE)
    set(size ${count})
  else()
    set(size ${BATCH_SIZE})
  endif()
  set(batch 0)
  set(index 0)
  while(index LESS count)
    math(EXPR batch "${batch} + 1")
    set(filter "")
    set(in_batch 0)
    while(index LESS count AND in_batch LESS size)
      list(GET cases_${suite_id} ${index} name)
      if(filter STREQUAL "")
        set(filter "${name}")
      else()
        string(APPEND filter ":${name}")
      endif()
      math(EXPR index "${index} + 1")
      math(EXPR in_batch "${in_batch} + 1")
    endwhile()
    if(size EQUAL count)
      set(test_name "${PREFIX}${suite}")
    else()
      set(test_name "${PREFIX}${suite}/${batch}")
    endif()
    # Every case keeps its own time limit; the batch may take all of theirs.
    math(EXPR batch_timeout "${CASE_TIMEOUT} * ${in_batch} + 60")
    string(APPEND content
      "add_test([==[${test_name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] "
      "[==[--ks_each_case_forked=${CASE_TIMEOUT}]==])\n"
      "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
      "LABELS ${LABEL} TIMEOUT ${batch_timeout})\n")
  endwhile()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")

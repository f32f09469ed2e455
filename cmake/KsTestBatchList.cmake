# Run by CTest before the tests (see ks_add_test_batches in KsTargets.cmake):
# lists the cases of one test program and writes CTEST_FILE with one CTest
# test per batch of at most BATCH_SIZE cases of one GoogleTest suite (0: the
# whole suite). Each batch runs its cases one after the other, each in a
# process of its own forked from the program (tests/support/case_processes.h),
# stopped after CASE_TIMEOUT seconds.
#
# Every batch has SKIP_RETURN_CODE 77: the program exits with 77 when it
# skipped a case and failed none (tests/support/case_processes.h), so a
# batch that skipped a case never shows as passed. The cases that need root
# (tests/support/root_cases.h) go in batches of their own, so that an
# ordinary user's run reports those batches as skipped and runs the rest of
# their suite. The listing of those cases fails when a part of a
# registration selects nothing. A suite whose cases all need root, or none,
# keeps its batch names; in a suite of both, the others are numbered as if
# the suite held only them and the root cases' batches are "<suite>/root"
# ("<suite>/root/1", "<suite>/root/2", ... when they fill more than one).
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

execute_process(
  COMMAND "${EXECUTABLE}" --ks_list_root_cases
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE root_listing
  ERROR_VARIABLE root_listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXECUTABLE} that need root failed (${result}):\n"
    "${root_listing}\n${root_listing_errors}")
endif()
string(STRIP "${root_listing}" root_listing)
string(REPLACE ";" "\\;" root_listing "${root_listing}")
string(REPLACE "\n" ";" root_cases "${root_listing}")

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
    # CTest reads the listings of all programs in one scope: a suite of the
    # same name in a program listed before must not lend this one its cases.
    set(cases_${suite_id} "")
    list(APPEND suites "${suite}")
  endif()
endforeach()

# Appends to `content` the batches of the cases in the list variable
# `cases_var`, named "${PREFIX}${suite}${tag}" when one batch holds them all,
# else "${PREFIX}${suite}${tag}/N" from 1 on.
function(add_batches suite tag cases_var)
  list(LENGTH ${cases_var} count)
  if(count EQUAL 0)
    return()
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
      list(GET ${cases_var} ${index} name)
      if(filter STREQUAL "")
        set(filter "${name}")
      else()
        string(APPEND filter ":${name}")
      endif()
      math(EXPR index "${index} + 1")
      math(EXPR in_batch "${in_batch} + 1")
    endwhile()
    if(size EQUAL count)
      set(test_name "${PREFIX}${suite}${tag}")
    else()
      set(test_name "${PREFIX}${suite}${tag}/${batch}")
    endif()
    # Every case keeps its own time limit; the batch may take all of theirs.
    math(EXPR batch_timeout "${CASE_TIMEOUT} * ${in_batch} + 60")
    string(APPEND content
      "add_test([==[${test_name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] "
      "[==[--ks_each_case_forked=${CASE_TIMEOUT}]==])\n"
      "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
      "LABELS ${LABEL} TIMEOUT ${batch_timeout} SKIP_RETURN_CODE 77)\n")
  endwhile()
  set(content "${content}" PARENT_SCOPE)
endfunction()

set(content "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" suite_id)
  set(plain "")
  set(root "")
  foreach(name IN LISTS cases_${suite_id})
    list(FIND root_cases "${name}" found)
    if(found GREATER_EQUAL 0)
      list(APPEND root "${name}")
    else()
      list(APPEND plain "${name}")
    endif()
  endforeach()
  if(plain STREQUAL "" OR root STREQUAL "")
    add_batches("${suite}" "" cases_${suite_id})
  else()
    add_batches("${suite}" "" plain)
    add_batches("${suite}" "/root" root)
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")

# Run by CTest before the tests (see ks_add_test_batches in KsTargets.cmake):
# lists the cases of the test programs of one folder and writes
# KS_BATCH_FILE, which CTest then includes, with one CTest test per batch of
# at most KS_BATCH_SIZES' cases of one GoogleTest suite of one program (0:
# the whole suite). Each batch runs its cases one after the other, each in a
# process of its own forked from the program (tests/support/case_processes.h),
# stopped after the program's KS_BATCH_CASE_TIMEOUTS seconds.
#
# Every batch has SKIP_RETURN_CODE 77: the program exits with 77 when it
# skipped a case and failed none (tests/support/case_processes.h), so a
# batch that skipped a case never shows as passed. The cases that need root
# (tests/support/root_cases.h) go in batches of their own, so that an
# ordinary user's run reports those batches as skipped and runs the rest of
# their suite. The listing of those cases fails when a part of a
# registration selects nothing.
#
# Names: "<prefix><suite>" when one batch holds the suite, else
# "<prefix><suite>/1", "/2", ... A suite whose cases all need root, or none,
# keeps these names; in a suite of both, the others are numbered as if the
# suite held only them and the root cases' batches are "<suite>/root"
# ("<suite>/root/1", "<suite>/root/2", ... when they fill more than one).
# When programs of the folder hold suites of one name, each program's
# batches of that suite carry its label after the suite's name:
# "engine.FtpLogon/unit", "engine.FtpLogon/peer/1", "engine.FtpLogon/peer/root".
# CTest knows a test by its name: of two tests of one name, both get the
# properties (labels, time limit) given last, so a name given twice stops
# the listing, and CTest with it.
#
# Each program's listing is kept beside the batches (<LISTING>.txt and
# <LISTING>_root.txt) and made again when the program is newer; the batches
# are written again when a listing, this script or the folder's include file
# is newer, and every time while a program of the folder is not built. Such
# a program gets a test that fails (<target>_NOT_BUILT), and the others'
# names are made as if the folder held only them.
#
# Input variables (one entry per program in each KS_BATCH_ list):
#   KS_BATCH_PREFIX KS_BATCH_WORKING_DIR KS_BATCH_FILE KS_BATCH_INCLUDE_FILE
#   KS_BATCH_TARGETS KS_BATCH_PROGRAMS KS_BATCH_LISTINGS KS_BATCH_LABELS
#   KS_BATCH_CASE_TIMEOUTS KS_BATCH_SIZES

# Writes the program's listing of its cases and of those that need root,
# unless both are newer than the program.
function(ks_list_program_cases program listing)
  if(EXISTS "${listing}.txt" AND EXISTS "${listing}_root.txt" AND
     "${listing}.txt" IS_NEWER_THAN "${program}" AND "${listing}_root.txt" IS_NEWER_THAN "${program}")
    return()
  endif()
  execute_process(
    COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${KS_BATCH_WORKING_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE cases
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${program} failed (${result}):\n${cases}\n${errors}")
  endif()
  file(WRITE "${listing}.txt" "${cases}")
  execute_process(
    COMMAND "${program}" --ks_list_root_cases
    WORKING_DIRECTORY "${KS_BATCH_WORKING_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE root_cases
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${program} that need root failed (${result}):\n"
      "${root_cases}\n${errors}")
  endif()
  file(WRITE "${listing}_root.txt" "${root_cases}")
endfunction()

# Reads the listing of program number `p`: sets suites_<p> in the caller (its
# suites in order) and cases_<p>_<s> (the cases of its suite number s, as
# "Suite.Case"), leaving out disabled ones.
macro(ks_read_program_cases p listing)
  file(READ "${listing}.txt" text)
  # One list entry per line; a ";" in a parameter's comment stays inside it.
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(suites_${p} "")
  set(suite_index -1)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    # "  # GetParam() = ..." and "  # TypeParam = ..." comments are not names.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^  (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" case_name)
      if(NOT case_name MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        list(APPEND cases_${p}_${suite_index} "${suite}.${case_name}")
      endif()
    else()
      string(STRIP "${line}" suite)
      string(REGEX REPLACE "\\.$" "" suite "${suite}")
      math(EXPR suite_index "${suite_index} + 1")
      set(cases_${p}_${suite_index} "")
      list(APPEND suites_${p} "${suite}")
    endif()
  endforeach()
  file(READ "${listing}_root.txt" text)
  string(STRIP "${text}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" root_cases_${p} "${text}")
endmacro()

# Appends to `content` the batches of the cases in the list variable
# `cases_var`, named "${base}" when one batch holds them all, else
# "${base}/N" from 1 on, and their names to `names` (the program's number
# to `owners`). A name given before stops the listing.
macro(ks_add_batches base cases_var p)
  list(LENGTH ${cases_var} count)
  if(count GREATER 0)
    list(GET KS_BATCH_PROGRAMS ${p} program)
    list(GET KS_BATCH_LABELS ${p} label)
    list(GET KS_BATCH_CASE_TIMEOUTS ${p} case_timeout)
    list(GET KS_BATCH_SIZES ${p} batch_size)
    if(batch_size LESS_EQUAL 0 OR count LESS_EQUAL batch_size)
      set(size ${count})
    else()
      set(size ${batch_size})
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
        set(test_name "${base}")
      else()
        set(test_name "${base}/${batch}")
      endif()
      list(FIND names "${test_name}" given)
      if(given GREATER_EQUAL 0)
        list(GET owners ${given} other)
        list(GET KS_BATCH_PROGRAMS ${other} other_program)
        message(FATAL_ERROR "Two batches would be named ${test_name}: one of ${other_program}, "
          "one of ${program}. CTest would give both the properties of the later one.")
      endif()
      list(APPEND names "${test_name}")
      list(APPEND owners ${p})
      # Every case keeps its own time limit; the batch may take all of theirs.
      math(EXPR batch_timeout "${case_timeout} * ${in_batch} + 60")
      string(APPEND content
        "add_test([==[${test_name}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==] "
        "[==[--ks_each_case_forked=${case_timeout}]==])\n"
        "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${KS_BATCH_WORKING_DIR}]==] "
        "LABELS ${label} TIMEOUT ${batch_timeout} SKIP_RETURN_CODE 77)\n")
    endwhile()
  endif()
endmacro()

# Writes KS_BATCH_FILE with the batches of the folder's programs that are
# built, and a failing placeholder for each that is not.
function(ks_write_batches)
  set(built "")
  set(placeholders "")
  set(stale FALSE)
  if(NOT EXISTS "${KS_BATCH_FILE}" OR
     NOT "${KS_BATCH_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}" OR
     NOT "${KS_BATCH_FILE}" IS_NEWER_THAN "${KS_BATCH_INCLUDE_FILE}")
    set(stale TRUE)
  endif()
  list(LENGTH KS_BATCH_PROGRAMS program_count)
  math(EXPR last "${program_count} - 1")
  foreach(p RANGE ${last})
    list(GET KS_BATCH_PROGRAMS ${p} program)
    list(GET KS_BATCH_LISTINGS ${p} listing)
    if(EXISTS "${program}")
      ks_list_program_cases("${program}" "${listing}")
      list(APPEND built ${p})
      if(NOT "${KS_BATCH_FILE}" IS_NEWER_THAN "${listing}.txt" OR
         NOT "${KS_BATCH_FILE}" IS_NEWER_THAN "${listing}_root.txt")
        set(stale TRUE)
      endif()
    else()
      list(GET KS_BATCH_TARGETS ${p} target)
      string(APPEND placeholders "add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n")
      set(stale TRUE)
    endif()
  endforeach()
  if(NOT stale)
    return()
  endif()

  foreach(p IN LISTS built)
    list(GET KS_BATCH_LISTINGS ${p} listing)
    ks_read_program_cases(${p} "${listing}")
  endforeach()

  set(content "${placeholders}")
  set(names "")
  set(owners "")
  foreach(p IN LISTS built)
    set(suite_index 0)
    foreach(suite IN LISTS suites_${p})
      set(tag "")
      foreach(q IN LISTS built)
        if(NOT q EQUAL p)
          list(FIND suites_${q} "${suite}" shared)
          if(shared GREATER_EQUAL 0)
            list(GET KS_BATCH_LABELS ${p} label)
            set(tag "/${label}")
          endif()
        endif()
      endforeach()
      set(plain "")
      set(root "")
      foreach(name IN LISTS cases_${p}_${suite_index})
        list(FIND root_cases_${p} "${name}" found)
        if(found GREATER_EQUAL 0)
          list(APPEND root "${name}")
        else()
          list(APPEND plain "${name}")
        endif()
      endforeach()
      set(base "${KS_BATCH_PREFIX}${suite}${tag}")
      if(plain STREQUAL "" OR root STREQUAL "")
        ks_add_batches("${base}" cases_${p}_${suite_index} ${p})
      else()
        ks_add_batches("${base}" plain ${p})
        ks_add_batches("${base}/root" root ${p})
      endif()
      math(EXPR suite_index "${suite_index} + 1")
    endforeach()
  endforeach()
  file(WRITE "${KS_BATCH_FILE}" "${content}")
endfunction()

ks_write_batches()

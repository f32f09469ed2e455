# Small helpers so that each directory's CMakeLists.txt stays a few lines and
# new source files need no edit of a shared list.

# ks_glob_sources(<out-var> <dir>): the .cpp files of <dir> and its sub-folders.
function(ks_glob_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# ks_test_suite(NAME <name> LIBS <libs...> [DIR <dir>])
# Builds up to three test programs from the files of DIR (default: the
# current source folder):
#   *_test.cpp      -> <name>_unit_tests, CTest label "unit" (no peers)
#   *_peertest.cpp  -> <name>_peer_tests, label "peer" (real servers on 127.0.0.1)
#   *_guitest.cpp   -> <name>_gui_tests,  label "gui" (under Xvfb)
# CTest runs the cases in batches of one GoogleTest suite (ks_add_test_batches);
# every case still runs in a process of its own, with its own HOME/XDG/TMPDIR
# from ks_test_main.
set(KS_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one batch (0: all of a program in one)")

# Cases of one suite that one CTest test runs (0: the whole suite). Each case
# is forked from the program once it has started, so a batch saves every
# case but the first the start of a sanitized program of this size.
set(KS_TEST_BATCH_unit 0 CACHE STRING "Unit test cases per CTest test")
set(KS_TEST_BATCH_peer 8 CACHE STRING "Peer test cases per CTest test")
set(KS_TEST_BATCH_gui 6 CACHE STRING "GUI test cases per CTest test")

# ks_add_test_batches(NAME <name> TARGETS <target>... LABELS <l>... CASE_TIMEOUTS <s>...
#                     BATCH_SIZES <n>...)
# Lists the cases of a folder's programs when CTest starts (as
# gtest_discover_tests' PRE_TEST mode does) and adds one CTest test per batch
# of cases of one suite of one program; the lists hold one entry per program.
# The names are the folder's together, so that two programs' suites of one
# name get batches of names of their own; see KsTestBatchList.cmake. Every
# batch's name starts with "<name>.", which no other folder may take.
function(ks_add_test_batches)
  cmake_parse_arguments(ARG "" "NAME" "TARGETS;LABELS;CASE_TIMEOUTS;BATCH_SIZES" ${ARGN})
  get_property(taken GLOBAL PROPERTY KS_TEST_BATCH_FOLDER_NAMES)
  if("${ARG_NAME}" IN_LIST taken)
    message(FATAL_ERROR "Two folders' tests are named \"${ARG_NAME}.\": their batches could get one name.")
  endif()
  set_property(GLOBAL APPEND PROPERTY KS_TEST_BATCH_FOLDER_NAMES "${ARG_NAME}")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}")
  set(programs "")
  set(listings "")
  foreach(target IN LISTS ARG_TARGETS)
    string(APPEND programs " [==[$<TARGET_FILE:${target}>]==]")
    string(APPEND listings " [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_cases]==]")
  endforeach()
  string(CONCAT content
    "set(KS_BATCH_PREFIX [==[${ARG_NAME}.]==])\n"
    "set(KS_BATCH_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(KS_BATCH_FILE [==[${base}_batches.cmake]==])\n"
    "set(KS_BATCH_INCLUDE_FILE \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "set(KS_BATCH_TARGETS ${ARG_TARGETS})\n"
    "set(KS_BATCH_PROGRAMS${programs})\n"
    "set(KS_BATCH_LISTINGS${listings})\n"
    "set(KS_BATCH_LABELS ${ARG_LABELS})\n"
    "set(KS_BATCH_CASE_TIMEOUTS ${ARG_CASE_TIMEOUTS})\n"
    "set(KS_BATCH_SIZES ${ARG_BATCH_SIZES})\n"
    "include([==[${KS_TEST_BATCH_LIST_SCRIPT}]==])\n"
    "include([==[${base}_batches.cmake]==])\n")
  file(GENERATE OUTPUT "${base}_batches_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_batches_include.cmake")
endfunction()
set(KS_TEST_BATCH_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KsTestBatchList.cmake)

# ks_unity_library(<target>): compiles the library's sources in batches of
# KS_UNITY_BATCH, each batch one translation unit. Most of a source file's
# compile time is spent parsing the same headers (wxWidgets, GTK, the
# standard library); a batch parses them once. Files that must not share a
# translation unit with others (a file-local name another file uses too, a
# macro) are found by ks_unity_alone.py and compiled alone, so no call can
# quietly pick another file's helper. Without Python or Universal Ctags every
# file is compiled alone.
set(KS_UNITY_BATCH 8 CACHE STRING "Library source files compiled together in one batch (0: each alone)")
find_program(KS_PYTHON3 python3)
find_program(KS_CTAGS NAMES ctags-universal universal-ctags ctags)
set(KS_UNITY_ALONE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ks_unity_alone.py)
function(ks_unity_library target)
  if(NOT KS_UNITY_BATCH OR NOT KS_PYTHON3 OR NOT KS_CTAGS)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_alone.txt)
  execute_process(COMMAND ${KS_PYTHON3} ${KS_UNITY_ALONE_SCRIPT} --write ${list_file} ${KS_CTAGS} ${srcs}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(STATUS "${target}: each file compiled alone (${KS_CTAGS} could not list names: ${err})")
    return()
  endif()
  file(STRINGS ${list_file} alone)
  if(alone)
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KS_UNITY_BATCH})
  # An edit can give a file a name that another file has too. The build
  # checks the list before it compiles the library; a changed list fails
  # that build and configures the next one anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  add_custom_command(OUTPUT ${list_file}.checked
    COMMAND ${KS_PYTHON3} ${KS_UNITY_ALONE_SCRIPT} --check ${list_file} ${KS_CTAGS} ${srcs}
    COMMAND ${CMAKE_COMMAND} -E touch ${list_file}.checked
    DEPENDS ${srcs} ${KS_UNITY_ALONE_SCRIPT}
    COMMENT "Checking which files of ${target} are compiled alone" VERBATIM)
  add_custom_target(${target}_unity_check DEPENDS ${list_file}.checked)
  add_dependencies(${target} ${target}_unity_check)
endfunction()

function(ks_test_suite)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(targets "")
  set(labels "")
  set(timeouts "")
  set(batch_sizes "")
  foreach(kind unit peer gui)
    if(kind STREQUAL "unit")
      set(pattern "*_test.cpp")
    elseif(kind STREQUAL "peer")
      set(pattern "*_peertest.cpp")
    else()
      set(pattern "*_guitest.cpp")
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/${pattern})
    if(NOT srcs)
      continue()
    endif()
    set(target ${ARG_NAME}_${kind}_tests)
    add_executable(${target} ${srcs})
    # Test files spend most of their compile time parsing the same headers
    # (GoogleTest, wxWidgets, GTK): compiled in batches, they parse them once
    # a batch. A file that does not combine with others is left out with the
    # source property SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KS_TEST_UNITY_BATCH})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ks_test_main GTest::gtest GTest::gmock)
    # Tests in sub-folders include the suite's shared fixtures by their bare
    # names.
    target_include_directories(${target} PRIVATE ${ARG_DIR})
    # GUI tests get the most room: the longest of them runs whole trees
    # through the queue, and took 269 s of 300 with the machine overloaded.
    set(timeout 120)
    if(kind STREQUAL "peer")
      set(timeout 300)
    elseif(kind STREQUAL "gui")
      set(timeout 600)
    endif()
    list(APPEND targets ${target})
    list(APPEND labels ${kind})
    list(APPEND timeouts ${timeout})
    list(APPEND batch_sizes ${KS_TEST_BATCH_${kind}})
  endforeach()
  if(targets)
    ks_add_test_batches(NAME ${ARG_NAME} TARGETS ${targets} LABELS ${labels} CASE_TIMEOUTS ${timeouts}
      BATCH_SIZES ${batch_sizes})
  endif()
endfunction()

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
# Each GoogleTest case becomes its own CTest test, so `ctest -j` runs them in
# parallel; every process gets its own HOME/XDG/TMPDIR from ks_test_main.
function(ks_test_suite)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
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
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ks_test_main GTest::gtest GTest::gmock)
    # GUI tests get the most room: the longest of them runs whole trees
    # through the queue, and took 269 s of 300 with the machine overloaded.
    set(timeout 120)
    if(kind STREQUAL "peer")
      set(timeout 300)
    elseif(kind STREQUAL "gui")
      set(timeout 600)
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${ARG_NAME}."
      PROPERTIES LABELS ${kind} TIMEOUT ${timeout})
  endforeach()
endfunction()

# lumiq_add_test_files(<prefix> LIBS <libs...> [LABELS <labels...>]): one test executable per
# *_test.cpp file of the calling folder, named <prefix>_<file>, registered with CTest.
# FILES names the files to use instead of all of them; EXCLUDE leaves the named files out.
function(lumiq_add_test_files prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;EXTRA_SOURCES;FILES;EXCLUDE" ${ARGN})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE test_files)
  else()
    file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM test_files ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  foreach(file ${test_files})
    get_filename_component(stem ${file} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${file} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    # One label per test: gtest_discover_tests flattens a list of labels into separate properties.
    # Tests that need the browser say so (LABELS chromium); the others carry their folder's prefix.
    set(label ${prefix})
    if(ARG_LABELS)
      list(GET ARG_LABELS 0 label)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()

# lumiq_control_host_test(<target>): makes <target> a browser test that hosts the control through
# tests/support/controlhost/control_host.h: the local HTTP server, the type library, and the control
# library and engine runtime built before it.
function(lumiq_control_host_test target)
  if(NOT TARGET lumiq_test_httpserver)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/httpserver ${PROJECT_BINARY_DIR}/tests/support/httpserver)
  endif()
  target_link_libraries(${target} PRIVATE lumiq_typelib lumiq_platform lumiq_test_httpserver)
  target_compile_definitions(${target} PRIVATE LUMIQ_RUNTIME_LIBRARY="$<TARGET_FILE:lumiq_runtime>")
  add_dependencies(${target} lumiq_runtime lumiq_control)
endfunction()

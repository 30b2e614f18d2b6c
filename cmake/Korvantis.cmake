# Helpers shared by the per-folder CMakeLists.txt files.
#
# korvantis_folder_sources(UI <widget files...>)
#   Adds every .cpp/.h of the calling folder to korvantis_core, except the
#   files named after UI, which go to korvantis_ui. New logic files need no
#   CMake edit; a new widget file is listed once here.
function(korvantis_folder_sources)
  cmake_parse_arguments(ARG "" "" "UI" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(_ui "")
  foreach(f IN LISTS ARG_UI)
    list(APPEND _ui "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
  endforeach()
  # Moc only rescans when its stamp is out of date, and a globbed file that
  # appears or goes does not make it so: remember the folder's file list and
  # drop the stamps whenever it changes.
  string(REPLACE "/" "_" _tag "${CMAKE_CURRENT_SOURCE_DIR}")
  set(_listing "${CMAKE_BINARY_DIR}/autogen-lists/${_tag}.txt")
  set(_old "")
  if(EXISTS "${_listing}")
    file(READ "${_listing}" _old)
  endif()
  if(NOT _old STREQUAL "${_all}")
    file(WRITE "${_listing}" "${_all}")
    file(REMOVE "${CMAKE_BINARY_DIR}/src/korvantis_core_autogen/timestamp"
                "${CMAKE_BINARY_DIR}/src/korvantis_ui_autogen/timestamp")
  endif()
  set(_core ${_all})
  if(_ui)
    list(REMOVE_ITEM _core ${_ui})
    target_sources(korvantis_ui PRIVATE ${_ui})
  endif()
  if(_core)
    target_sources(korvantis_core PRIVATE ${_core})
  endif()
endfunction()

# korvantis_add_tests(<folder>)
#   Every tst_*.cpp of the folder becomes one Qt Test executable registered
#   with CTest, labelled with the folder name. A line
#       // test-labels: xvfb keychain slow
#   near the top of the file adds labels; scripts/test runs "xvfb" tests
#   under an X server, which they share. A "screen" test reads the screen's
#   pixels, plays window manager, follows which window is active or owns the
#   clipboard, so it
#   gets an X server of its own (tests/support/own_x_server.sh): another
#   test's window would cover what it looks at or take the focus from it. It still runs beside the other tests.
function(korvantis_add_tests folder)
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  foreach(src IN LISTS _tests)
    get_filename_component(name "${src}" NAME_WE)
    set(target "${folder}_${name}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE korvantis_test_libs)
    target_precompile_headers(${target} REUSE_FROM korvantis_base)
    # The test's own code carries line tables only: enough for a backtrace
    # with files and lines, at a fraction of the compile time of full debug
    # information. The program's code keeps it; a Debug build has it all.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
    # A test includes its own moc output, which leaves moc's file of the
    # target empty: loading the precompiled header would be all its work.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    set(labels "${folder}")
    # Re-read the labels whenever the test file changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
    file(STRINGS "${src}" _label_lines REGEX "^// test-labels:")
    foreach(line IN LISTS _label_lines)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" extra "${line}")
      string(REPLACE " " ";" extra "${extra}")
      list(APPEND labels ${extra})
    endforeach()
    if("screen" IN_LIST labels)
      add_test(NAME ${target} COMMAND bash "${PROJECT_SOURCE_DIR}/tests/support/own_x_server.sh"
                                      $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endforeach()
endfunction()

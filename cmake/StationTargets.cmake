include(GoogleTest)

# A GoogleTest executable run by ctest. Windows are tested on Qt's offscreen
# platform; tests run in a scratch folder of their own. Each test carries its
# executable's name as a label (ctest -L serial_tests).
#   station_test(NAME <name> SOURCES <files...> LIBS <targets...>)
function(station_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;TZ=UTC"
               LABELS ${ARG_NAME}
    DISCOVERY_MODE PRE_TEST)
endfunction()

# A Google Benchmark executable: built when asked (bench/ is left out of the
# default build, see station_hand_run), run by hand.
#   station_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
function(station_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Lays a station's executable out in its own program folder, with the
# station's run-time Resources folder copied beside it; installed, the
# executable goes to bin, the Resources to share/<package> and the site files
# with them (cmake/Packaging.cmake), all in the install component <package>.
#   station_program(TARGET <exe> FOLDER <name> RESOURCES <dir> PACKAGE <package> TITLE <text>
#                   APPSTREAM_ID <id>)
function(station_program)
  cmake_parse_arguments(ARG "" "TARGET;FOLDER;RESOURCES;PACKAGE;TITLE;APPSTREAM_ID" "" ${ARGN})
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_PACKAGE})
  install(DIRECTORY ${ARG_RESOURCES}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${ARG_PACKAGE}/Resources
    COMPONENT ${ARG_PACKAGE})
  station_site_files(FOLDER ${ARG_FOLDER} PACKAGE ${ARG_PACKAGE} TITLE "${ARG_TITLE}"
    EXECUTABLE ${ARG_TARGET} APPSTREAM_ID ${ARG_APPSTREAM_ID})
  set(dir ${STATIONS_DIR}/${ARG_FOLDER})
  set_target_properties(${ARG_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  add_custom_command(TARGET ${ARG_TARGET} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/Resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_RESOURCES} ${dir}/Resources
    VERBATIM)
endfunction()

# A station's compiled-in resources, as library resources_<station>: the
# bitmaps and icons of pictures/ as ":/<station>/<number>.png", the dialog
# tables of dialogs/, and the given sources. (The run-time files of runtime/
# are copied beside the program by station_program.)
#   station_resources(STATION <name> SOURCES <files...>)
function(station_resources)
  cmake_parse_arguments(ARG "" "STATION" "SOURCES" ${ARGN})
  set(target resources_${ARG_STATION})
  file(GLOB dialog_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/*.cpp)
  file(GLOB pictures CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} pictures/*.png)
  add_library(${target} STATIC ${ARG_SOURCES} ${dialog_sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC common_controls Qt6::Core Qt6::Gui Qt6::Widgets)
  # On a static library this builds the pictures into an object library that
  # every program and test linking the library takes in whole, so the pictures
  # register themselves without a Q_INIT_RESOURCE call.
  # Both stations' pictures lie under ":/station/": a program holds one
  # station's pictures (station_check_one_picture_set), so nothing needs to
  # be told which.
  qt_add_resources(${target} ${ARG_STATION}_pictures
    PREFIX /station
    BASE pictures
    FILES ${pictures})
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order, so a
# new room needs no edit of its parent's list.
function(station_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The benchmarks and the tools run by hand, defined in the given folders (under
# the project) or named, are left out of the default build: no test needs them.
# They are built by name, or all at once: cmake --build build --target hand_run
#   station_hand_run(<folder or program>...)
function(station_hand_run)
  add_custom_target(hand_run)
  foreach(item ${ARGN})
    if(TARGET ${item})
      set(targets ${item})
    else()
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR}/${item} PROPERTY EXCLUDE_FROM_ALL ON)
      _station_targets_below(${PROJECT_SOURCE_DIR}/${item} targets)
    endif()
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        add_dependencies(hand_run ${target})
      endif()
    endforeach()
  endforeach()
endfunction()

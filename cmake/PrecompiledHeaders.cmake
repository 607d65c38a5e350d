# Precompiled headers: the Qt, GoogleTest and standard headers that most files
# include are parsed once per kind of target instead of once per file. Every
# target of ours that links Qt Widgets reuses one of two headers: Qt Widgets,
# or Qt Widgets and GoogleTest (the tests). Targets with Qt Core only get none:
# their files are small, and loading a precompiled header (over 100 MB with the
# standard and Qt Core headers) costs them more than it saves.
# A reused header must be built with the same flags and macros as the files
# that use it, so the two providers are plain targets under the same global
# options. A target with compile options of its own (beyond the global ones)
# keeps its headers parsed.
#
# GCC only: clang refuses a precompiled header whose macros differ from the
# file's own (each test defines its own paths), and the clang build (fuzz
# targets) compiles few files. GCC falls back to the plain headers when one
# cannot be used; -Winvalid-pch says so and is never an error.
option(STATION_PCH "Precompile the common Qt, GoogleTest and standard headers (GCC)" ON)

set(_station_pch_std <algorithm> <cstdint> <cstring> <filesystem> <functional> <memory>
    <optional> <string> <vector>)
set(_station_pch_widgets ${_station_pch_std} <QByteArray> <QObject> <QString> <QTimer>
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QImage> <QLabel> <QLineEdit> <QPainter>
    <QPushButton>)
set(_station_pch_test ${_station_pch_widgets} <gtest/gtest.h>)

function(_station_pch_provider name)
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/anchor.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# Called once, after every folder is added.
function(station_precompile_headers)
  if(NOT STATION_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)

  _station_pch_provider(station_pch_widgets Qt6::Widgets Qt6::Gui Qt6::Core)
  target_precompile_headers(station_pch_widgets PRIVATE ${_station_pch_widgets})
  _station_pch_provider(station_pch_test Qt6::Widgets Qt6::Gui Qt6::Core GTest::gtest GTest::gmock)
  target_precompile_headers(station_pch_test PRIVATE ${_station_pch_test})

  get_target_property(global_options station_pch_widgets COMPILE_OPTIONS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(own_pch OR NOT "${options}" STREQUAL "${global_options}")
      continue()
    endif()
    _station_linked_closure(${target} closure)
    if("GTest::gtest" IN_LIST closure AND "Qt6::Widgets" IN_LIST closure)
      target_precompile_headers(${target} REUSE_FROM station_pch_test)
    elseif("Qt6::Widgets" IN_LIST closure)
      target_precompile_headers(${target} REUSE_FROM station_pch_widgets)
    endif()
  endforeach()
endfunction()

# Which rooms may use which, checked when the build is configured: the rooms
# below the windows (serial module, file, device and network layers) are used
# by both stations and by tools without windows, so they must not reach Qt
# Widgets. The targets are listed by _station_targets_below of
# cmake/PrecompiledHeaders.cmake (both files are included before any check runs).

# Collects every target `target` links, directly or through others.
function(_station_linked_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND todo ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

#   station_check_no_opencv(<target>...)
# OpenCV is loaded with the camera module when a camera is first needed; a
# station that linked it would load it (about 150 ms and 50 MB) at every start.
function(station_check_no_opencv)
  foreach(target ${ARGN})
    _station_linked_closure(${target} closure)
    foreach(link ${closure})
      if(link MATCHES "opencv")
        message(FATAL_ERROR "${target} links ${link}: OpenCV belongs in the camera module only")
      endif()
    endforeach()
  endforeach()
endfunction()

#   station_check_one_picture_set()
# Pictures are looked up by number under ":/station/", so a program that
# linked both stations' pictures would show one station's under the other's
# numbers.
function(station_check_one_picture_set)
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    _station_linked_closure(${target} closure)
    if("resources_qervo" IN_LIST closure AND "resources_breath" IN_LIST closure)
      message(FATAL_ERROR "${target} links both stations' pictures: a program holds one station's")
    endif()
  endforeach()
endfunction()

#   station_check_layers(WINDOWS <library>...)
# Every library of the stations' rooms (platform, common, qervo, breath,
# resources) lies below the windows and links no Qt Widgets, except those
# named here as window rooms. A new library is checked without being listed.
function(station_check_layers)
  cmake_parse_arguments(ARG "" "" "WINDOWS" ${ARGN})
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR target IN_LIST ARG_WINDOWS)
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${folder})
    if(NOT room MATCHES "^(platform|common|qervo|breath|resources)(/|$)")
      continue()
    endif()
    _station_linked_closure(${target} closure)
    if("Qt6::Widgets" IN_LIST closure OR "Qt::Widgets" IN_LIST closure)
      message(FATAL_ERROR "${target} (${room}) links Qt Widgets: a library below the windows "
        "must stay free of them, or be named a window room in station_check_layers")
    endif()
  endforeach()
  foreach(window ${ARG_WINDOWS})
    if(NOT TARGET ${window})
      message(FATAL_ERROR "station_check_layers: no library ${window}")
    endif()
  endforeach()
endfunction()

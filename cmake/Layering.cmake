# Which rooms may use which, checked when the build is configured.
#
# Every library of platform/, common/, resources/, qervo/, breath/ and site/
# declares its layer in its own CMakeLists.txt, right after add_library:
#   station_layer(<target> <layer>)
# The layers, from the bottom up:
#   system    what the programs need of the system: ports, clock, dispatcher,
#             safe files, the card reader, the conversation with a helper
#   devices   the device modules both stations share: serial port, camera
#   settings  each station's program folder and settings file
#   io        each station's records, wire protocol and link, card files,
#             photo paths, the central database session and shipping
#   cycle     each station's test cycle
#   station   each station's object (owning link, cycle, store, shipper); the
#             site's services
#   controls  the first window layer: message boxes, sounds, controls, pictures
#   windows   dialogs, views and main frames
# A library uses (links, or includes a file of) libraries of its own layer or
# below, never above. Besides:
#   - platform/ and common/ use nothing of a station or of the site;
#   - the two stations (qervo/ with resources/qervo, breath/ with
#     resources/breath) never use each other;
#   - a station and the site use each other's io layer and below only (the
#     shipping uses the site's database session, the site reads the record
#     texts of the QERVO store);
#   - below the window layers no library links Qt Widgets.
# station_check_layers() (called once, after every folder is added) refuses
# anything else, and writes the sources below the windows to
# <build>/below_windows_sources.txt for clang-tidy (tools/tidy.sh).

set(STATION_LAYERS system devices settings io cycle station controls windows)
string(REPLACE ";" " " _station_layers_shown "${STATION_LAYERS}")
set(STATION_WINDOW_LAYERS controls windows)
# The highest layer at which a station and the site may use each other.
set(_station_column_crossing_layer io)
set(_station_declared_rooms "^(platform|common|resources|qervo|breath|site)(/|$)")
# Object libraries are left out: Qt makes one for each set of compiled-in files.
set(_station_library_types "^(STATIC|SHARED|MODULE|INTERFACE)_LIBRARY$")

#   station_layer(<target> <layer>)
function(station_layer target layer)
  if(NOT layer IN_LIST STATION_LAYERS)
    message(FATAL_ERROR "station_layer(${target} ${layer}): no layer ${layer}; "
      "the layers are, from the bottom up: ${_station_layers_shown}")
  endif()
  set_target_properties(${target} PROPERTIES STATION_LAYER ${layer})
endfunction()

# Every target defined in `dir` and its subfolders.
function(_station_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _station_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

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

# The room (folder under the project) and the column (shared, qervo, breath,
# site) of a target.
function(_station_room_of target room_out column_out)
  get_target_property(folder ${target} SOURCE_DIR)
  file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${folder})
  if(room MATCHES "^(qervo|resources/qervo)(/|$)")
    set(column qervo)
  elseif(room MATCHES "^(breath|resources/breath)(/|$)")
    set(column breath)
  elseif(room MATCHES "^site(/|$)")
    set(column site)
  else()
    set(column shared)
  endif()
  set(${room_out} ${room} PARENT_SCOPE)
  set(${column_out} ${column} PARENT_SCOPE)
endfunction()

# The lowest layer a library that links `target`'s links could declare: the
# suggestion of the refusal for a library that declares none.
function(_station_suggested_layer target out)
  _station_linked_closure(${target} closure)
  list(FIND STATION_LAYERS system suggested)
  foreach(link ${closure})
    if(link STREQUAL target OR NOT TARGET ${link})
      continue()
    endif()
    get_target_property(layer ${link} STATION_LAYER)
    if(layer)
      list(FIND STATION_LAYERS ${layer} rank)
      if(rank GREATER suggested)
        set(suggested ${rank})
      endif()
    endif()
  endforeach()
  if("Qt6::Widgets" IN_LIST closure OR "Qt::Widgets" IN_LIST closure)
    list(FIND STATION_LAYERS windows windows)
    set(suggested ${windows})
  endif()
  list(GET STATION_LAYERS ${suggested} layer)
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# The reason `user` may not use `used` (empty when it may); both declared.
function(_station_use_refusal user used out)
  get_target_property(user_layer ${user} STATION_LAYER)
  get_target_property(used_layer ${used} STATION_LAYER)
  _station_room_of(${user} user_room user_column)
  _station_room_of(${used} used_room used_column)
  list(FIND STATION_LAYERS ${user_layer} user_rank)
  list(FIND STATION_LAYERS ${used_layer} used_rank)
  list(FIND STATION_LAYERS ${_station_column_crossing_layer} crossing_rank)
  set(reason "")
  if(used_rank GREATER user_rank)
    set(reason "goes up from layer ${user_layer} to layer ${used_layer}")
  elseif(user_column STREQUAL "shared" AND NOT used_column STREQUAL "shared")
    set(reason "goes from the shared room ${user_room} into ${used_room}: platform/ and common/ "
      "use nothing of a station or of the site")
  elseif("${user_column};${used_column}" MATCHES "^(qervo;breath|breath;qervo)$")
    set(reason "goes sideways from one station (${user_room}) to the other (${used_room})")
  elseif(NOT user_column STREQUAL used_column AND NOT used_column STREQUAL "shared"
         AND used_rank GREATER crossing_rank)
    set(reason "goes sideways between ${user_room} and ${used_room}: a station and the site "
      "use each other's ${_station_column_crossing_layer} layer and below only")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# The files of a target whose quoted includes are checked: its C++ sources and
# headers and the header beside each source.
function(_station_own_files target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|h)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue()
    endif()
    list(APPEND files ${path})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    if(NOT header STREQUAL path AND EXISTS ${header})
      list(APPEND files ${header})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The declared libraries of the rooms; refuses an undeclared one with the line
# to add.
function(_station_declared_libraries out)
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(declared "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "${_station_library_types}")
      continue()
    endif()
    _station_room_of(${target} room column)
    if(NOT room MATCHES "${_station_declared_rooms}")
      continue()
    endif()
    get_target_property(layer ${target} STATION_LAYER)
    if(NOT layer)
      _station_suggested_layer(${target} suggested)
      message(FATAL_ERROR "${target} (${room}/CMakeLists.txt) declares no layer: add the line\n"
        "  station_layer(${target} ${suggested})\n"
        "after its add_library (${suggested} is the lowest layer its links allow; the layers, "
        "from the bottom up: ${_station_layers_shown}; README, Architecture)")
    endif()
    list(APPEND declared ${target})
  endforeach()
  set(${out} ${declared} PARENT_SCOPE)
endfunction()

# Adds to `refusals` a link that goes up or sideways, anywhere in a library's
# closure.
function(_station_check_links libraries refusals_var)
  set(refusals ${${refusals_var}})
  foreach(target ${libraries})
    _station_linked_closure(${target} closure)
    foreach(link ${closure})
      if(link STREQUAL target OR NOT link IN_LIST libraries)
        continue()
      endif()
      _station_use_refusal(${target} ${link} reason)
      if(reason)
        list(APPEND refusals "${target} links ${link} (directly or through others): the link ${reason}")
      endif()
    endforeach()
    get_target_property(layer ${target} STATION_LAYER)
    if(NOT layer IN_LIST STATION_WINDOW_LAYERS
       AND ("Qt6::Widgets" IN_LIST closure OR "Qt::Widgets" IN_LIST closure))
      list(APPEND refusals "${target} (layer ${layer}) links Qt Widgets: below the window layers \
a library stays free of them")
    endif()
  endforeach()
  set(${refusals_var} ${refusals} PARENT_SCOPE)
endfunction()

# Adds to `refusals` a quoted include of a file owned by a library the
# including file's library may not use. A header no library names as a source,
# and that stands beside no source, belongs to the lowest library of its folder.
function(_station_check_includes libraries refusals_var)
  set(refusals ${${refusals_var}})
  foreach(target ${libraries})
    _station_own_files(${target} files)
    set(_station_files_of_${target} ${files})
    foreach(file ${files})
      if(NOT DEFINED _station_owner_of_${file})
        set(_station_owner_of_${file} ${target})
      endif()
    endforeach()
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(layer ${target} STATION_LAYER)
    list(FIND STATION_LAYERS ${layer} rank)
    if(NOT DEFINED _station_lowest_rank_in_${folder} OR rank LESS _station_lowest_rank_in_${folder})
      set(_station_lowest_rank_in_${folder} ${rank})
      set(_station_lowest_in_${folder} ${target})
    endif()
  endforeach()
  foreach(target ${libraries})
    get_target_property(folder ${target} SOURCE_DIR)
    if(NOT _station_lowest_in_${folder} STREQUAL target)
      continue()
    endif()
    file(GLOB headers ${folder}/*.h)
    foreach(header ${headers})
      if(NOT DEFINED _station_owner_of_${header})
        set(_station_owner_of_${header} ${target})
        list(APPEND _station_files_of_${target} ${header})
      endif()
    endforeach()
  endforeach()
  foreach(target ${libraries})
    foreach(file ${_station_files_of_${target}})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      cmake_path(GET file PARENT_PATH here)
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE
                   OUTPUT_VARIABLE from_top)
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${here} NORMALIZE OUTPUT_VARIABLE from_here)
        set(owner "")
        if(DEFINED _station_owner_of_${from_top})
          set(owner ${_station_owner_of_${from_top}})
        elseif(DEFINED _station_owner_of_${from_here})
          set(owner ${_station_owner_of_${from_here}})
        endif()
        if(NOT owner OR owner STREQUAL target)
          continue()
        endif()
        _station_use_refusal(${target} ${owner} reason)
        if(reason)
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
          list(APPEND refusals "${shown} (${target}) includes \"${name}\" (${owner}): the include ${reason}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${refusals_var} ${refusals} PARENT_SCOPE)
endfunction()

# Writes the C++ sources of the libraries below the window layers, and of the
# programs of the rooms that link no Qt Widgets (the site's), one a line, for
# clang-tidy.
function(_station_write_below_windows libraries)
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST libraries)
      get_target_property(layer ${target} STATION_LAYER)
      if(layer IN_LIST STATION_WINDOW_LAYERS)
        continue()
      endif()
    elseif(type STREQUAL "EXECUTABLE")
      _station_room_of(${target} room column)
      _station_linked_closure(${target} closure)
      if(NOT room MATCHES "${_station_declared_rooms}" OR "Qt6::Widgets" IN_LIST closure)
        continue()
      endif()
    else()
      continue()
    endif()
    _station_own_files(${target} files)
    list(FILTER files INCLUDE REGEX "\\.cpp$")
    list(APPEND lines ${files})
  endforeach()
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/below_windows_sources.txt CONTENT "${text}\n")
endfunction()

#   station_check_layers()
# Called once, after every folder is added.
function(station_check_layers)
  _station_declared_libraries(libraries)
  set(refusals "")
  _station_check_links("${libraries}" refusals)
  _station_check_includes("${libraries}" refusals)
  if(refusals)
    list(JOIN refusals "\n" shown)
    message(FATAL_ERROR "Layers (cmake/Layering.cmake, README, Architecture):\n${shown}")
  endif()
  _station_write_below_windows("${libraries}")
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

# AUTOMOC only where a target has something to moc. With AUTOMOC on, every
# target runs the moc scanner and compiles a mocs_compilation.cpp, empty when
# none of its files declares a Qt meta-object: most of ours, each paying a
# compiler start (and, with the precompiled headers, loading a header of over
# 100 MB) for nothing. Configure reads each target's files the way AUTOMOC
# finds them (its sources and the header beside each source) and turns AUTOMOC
# off where none names a meta-object macro or includes a moc file.

set(_station_moc_pattern
  "Q_OBJECT|Q_GADGET|Q_GADGET_EXPORT|Q_NAMESPACE|Q_NAMESPACE_EXPORT|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")

# The existing files AUTOMOC would scan for `target`: its C++ sources and
# headers, and the header beside each source.
function(_station_moc_candidates target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|h|hpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue()
    endif()
    list(APPEND files ${path})
    if(path MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
      if(EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Called once, after every folder is added.
function(station_moc_where_needed)
  _station_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(kept 0)
  set(dropped 0)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    _station_moc_candidates(${target} files)
    set(needed OFF)
    foreach(file ${files})
      file(STRINGS ${file} hits REGEX "${_station_moc_pattern}" LIMIT_COUNT 1)
      if(hits)
        set(needed ON)
        break()
      endif()
    endforeach()
    if(needed)
      math(EXPR kept "${kept} + 1")
    else()
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      math(EXPR dropped "${dropped} + 1")
    endif()
  endforeach()
  message(STATUS "AUTOMOC on for ${kept} targets, off for ${dropped} with nothing to moc")
endfunction()

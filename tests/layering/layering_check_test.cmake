# The layer check (cmake/Layering.cmake) configures a tree of four rooms and
# refuses each planted fault with a message naming the file or the targets.
#   cmake -DREPO=<repository> -DWORK=<scratch folder> -DGENERATOR=<generator> -P layering_check_test.cmake

function(plant_file dir path text)
  get_filename_component(folder ${dir}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${dir}/${path} "${text}\n")
endfunction()

# common/serial (devices) <- qervo/store (io) <- qervo/station (station);
# breath/station (station) uses common/serial only.
function(plant_tree dir)
  file(REMOVE_RECURSE ${dir})
  plant_file(${dir} CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(planted LANGUAGES CXX)
include(${REPO}/cmake/Layering.cmake)
foreach(room common/serial qervo/store qervo/station breath/station)
  if(EXISTS \${PROJECT_SOURCE_DIR}/\${room}/CMakeLists.txt)
    add_subdirectory(\${room})
  endif()
endforeach()
if(EXISTS \${PROJECT_SOURCE_DIR}/qervo/extra)
  add_subdirectory(qervo/extra)
endif()
station_check_layers()")
  plant_file(${dir} common/serial/CMakeLists.txt "add_library(common_serial STATIC serial.cpp)
station_layer(common_serial devices)")
  plant_file(${dir} common/serial/serial.h "#pragma once")
  plant_file(${dir} common/serial/serial.cpp "#include \"common/serial/serial.h\"")
  plant_file(${dir} qervo/store/CMakeLists.txt "add_library(qervo_store STATIC store.cpp)
station_layer(qervo_store io)
target_link_libraries(qervo_store PUBLIC common_serial)")
  plant_file(${dir} qervo/store/store.h "#pragma once\n#include \"common/serial/serial.h\"")
  plant_file(${dir} qervo/store/store.cpp "#include \"qervo/store/store.h\"")
  plant_file(${dir} qervo/station/CMakeLists.txt "add_library(qervo_station STATIC station.cpp)
station_layer(qervo_station station)
target_link_libraries(qervo_station PUBLIC qervo_store)")
  plant_file(${dir} qervo/station/station.h "#pragma once\n#include \"qervo/store/store.h\"")
  plant_file(${dir} qervo/station/station.cpp "#include \"station.h\"")
  plant_file(${dir} breath/station/CMakeLists.txt "add_library(breath_station STATIC breath.cpp)
station_layer(breath_station station)
target_link_libraries(breath_station PUBLIC common_serial)")
  plant_file(${dir} breath/station/breath.cpp "#include \"common/serial/serial.h\"")
endfunction()

# Configures the planted tree; `expected` empty: it must pass, otherwise it
# must be refused with `expected` in the message (white space folded, as
# CMake wraps its messages).
set(failures "")
function(expect_configure name dir expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}-build -G ${GENERATOR}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  string(REGEX REPLACE "[ \t\r\n]+" " " expected "${expected}")
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      set(failure "${name}: refused a clean tree:\n${err}")
    endif()
  elseif(code EQUAL 0)
    set(failure "${name}: configured, expected a refusal with: ${expected}")
  else()
    string(FIND "${said}" "${expected}" at)
    if(at EQUAL -1)
      set(failure "${name}: refused without saying \"${expected}\":\n${err}")
    endif()
  endif()
  if(failure)
    set(failures "${failures}${failure}\n" PARENT_SCOPE)
  endif()
endfunction()

# The clean tree passes and lists its sources below the windows for tidy.
plant_tree(${WORK}/clean)
expect_configure(clean ${WORK}/clean "")
file(READ ${WORK}/clean-build/below_windows_sources.txt listed)
if(NOT listed MATCHES "/qervo/store/store.cpp\n" OR NOT listed MATCHES "/breath/station/breath.cpp\n")
  string(APPEND failures "clean: below_windows_sources.txt lacks the sources:\n${listed}\n")
endif()

plant_tree(${WORK}/upward_include)
file(APPEND ${WORK}/upward_include/qervo/store/store.cpp "#include \"qervo/station/station.h\"\n")
expect_configure(upward_include ${WORK}/upward_include
  "qervo/store/store.cpp (qervo_store) includes \"qervo/station/station.h\" (qervo_station): the include goes up from layer io to layer station")

plant_tree(${WORK}/sideways_link)
file(APPEND ${WORK}/sideways_link/breath/station/CMakeLists.txt
  "target_link_libraries(breath_station PRIVATE qervo_store)\n")
expect_configure(sideways_link ${WORK}/sideways_link
  "breath_station links qervo_store (directly or through others): the link goes sideways from one station (breath/station) to the other (qervo/store)")

plant_tree(${WORK}/sideways_include)
file(APPEND ${WORK}/sideways_include/breath/station/breath.cpp "#include \"qervo/station/station.h\"\n")
expect_configure(sideways_include ${WORK}/sideways_include
  "breath/station/breath.cpp (breath_station) includes \"qervo/station/station.h\" (qervo_station): the include goes sideways")

plant_tree(${WORK}/upward_link)
file(APPEND ${WORK}/upward_link/common/serial/CMakeLists.txt
  "target_link_libraries(common_serial PRIVATE qervo_station)\n")
expect_configure(upward_link ${WORK}/upward_link
  "common_serial links qervo_station (directly or through others): the link goes up from layer devices to layer station")

plant_tree(${WORK}/undeclared)
plant_file(${WORK}/undeclared qervo/extra/CMakeLists.txt "add_library(qervo_extra STATIC extra.cpp)
target_link_libraries(qervo_extra PUBLIC qervo_store)")
plant_file(${WORK}/undeclared qervo/extra/extra.cpp "")
expect_configure(undeclared ${WORK}/undeclared
  "qervo_extra (qervo/extra/CMakeLists.txt) declares no layer: add the line station_layer(qervo_extra io)")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "layer check: the clean tree passes, every planted fault refused")

# The few OpenCV modules the stations use, from Debian's per-module -dev
# packages (the all-modules package brings far more than we need).
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(opencv_station INTERFACE)
target_include_directories(opencv_station SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core videoio imgcodecs imgproc highgui)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(opencv_station INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()

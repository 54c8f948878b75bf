velmar_add_test(NAME test_plate_frames SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frames_test.cpp LIBS velmar_devices)
find_package(JPEG REQUIRED)
velmar_add_test(NAME test_plate_camera_sim SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plate_camera_sim_test.cpp
  LIBS velmar_devices nlohmann_json::nlohmann_json JPEG::JPEG)
if(TARGET velmar-plate-camera-sim)
  add_dependencies(test_plate_camera_sim velmar-plate-camera-sim)
endif()
velmar_add_test(NAME test_plate_carno_camera SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/carno_camera_test.cpp
  LIBS velmar_devices)
velmar_add_test(NAME test_plate_devtool SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frames_devtool_test.cpp LIBS velmar_common)
if(TARGET velmar-devtool)
  add_dependencies(test_plate_devtool velmar-devtool)
endif()

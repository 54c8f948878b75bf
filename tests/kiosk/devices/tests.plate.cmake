velmar_add_test(NAME test_plate_frames SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frames_test.cpp LIBS velmar_devices)

pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)
velmar_add_test(NAME test_UnitPLC_XinJe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnitPLC_XinJe_test.cpp
  LIBS velmar_devices PkgConfig::MODBUS)
# The simulator is started by the tests.
if(TARGET test_UnitPLC_XinJe AND TARGET velmar-plc-sim)
  add_dependencies(test_UnitPLC_XinJe velmar-plc-sim)
endif()

if(TARGET velmar_video_camera_sim)
  velmar_add_test(NAME test_HDCamera
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HDCamera_test.cpp
    LIBS velmar_devices velmar_video_camera_sim)
endif()

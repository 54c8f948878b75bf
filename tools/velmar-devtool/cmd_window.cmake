if(devtool_with_qt AND TARGET velmar_kiosk_window)
  target_link_libraries(${devtool} PRIVATE velmar_kiosk_window)
  target_compile_definitions(${devtool} PRIVATE VELMAR_DEVTOOL_WINDOW)
endif()

if(TARGET velmar_kiosk_window)
  target_link_libraries(velmar-devtool PRIVATE velmar_kiosk_window)
  target_compile_definitions(velmar-devtool PRIVATE VELMAR_DEVTOOL_WINDOW)
endif()

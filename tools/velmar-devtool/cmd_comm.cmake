target_link_libraries(${devtool} PRIVATE velmar_comm_core)

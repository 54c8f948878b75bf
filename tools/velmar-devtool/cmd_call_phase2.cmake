target_link_libraries(${devtool} PRIVATE velmar_partners)

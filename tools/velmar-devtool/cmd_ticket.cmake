target_link_libraries(${devtool} PRIVATE velmar_tickets)
if(devtool STREQUAL "velmar-devtool")
  # The template set beside the built programs (bin/Excel), rewritten whenever
  # its description changes.
  set(tpl_stamp ${CMAKE_BINARY_DIR}/bin/Excel/.templates-written)
  add_custom_command(OUTPUT ${tpl_stamp}
    COMMAND velmar-devtool make-templates ${CMAKE_BINARY_DIR}/bin/Excel
    COMMAND ${CMAKE_COMMAND} -E touch ${tpl_stamp}
    DEPENDS velmar-devtool ${CMAKE_SOURCE_DIR}/kiosk/tickets/templates/ticket-templates.txt
    COMMENT "Writing the ticket templates to bin/Excel")
  add_custom_target(velmar_ticket_templates ALL DEPENDS ${tpl_stamp})
endif()
target_link_libraries(${devtool} PRIVATE velmar_partners)

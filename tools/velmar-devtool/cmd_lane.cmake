target_link_libraries(${devtool} PRIVATE velmar_lane_core velmar_lane_adapters
                      velmar_lane_standins velmar_forms_cardhost)

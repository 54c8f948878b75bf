velmar_add_test(NAME test_internal_transfer
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/InternalTransfer_connection_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/InternalTransfer_calls_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/InternalTransfer_badinput_test.cpp
                LIBS velmar_partners velmar_fake_partners)
velmar_add_test(NAME test_internal_transfer_tools
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/InternalTransfer_devtool_test.cpp
                LIBS velmar_partners velmar_fake_partners)
add_dependencies(test_internal_transfer_tools velmar-devtool velmar-fake-partners)
velmar_add_test(NAME test_internal_transfer_tickets
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/InternalTransfer_tickets_test.cpp
                LIBS velmar_partners
                # one ticket goes through LibreOffice
                OFFICE)

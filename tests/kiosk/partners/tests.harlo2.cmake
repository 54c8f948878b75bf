velmar_add_test(NAME test_harlo2
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/Harlo2_connection_test.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/Harlo2_calls_test.cpp
                LIBS velmar_partners velmar_fake_partners)
velmar_add_test(NAME test_harlo2_tickets
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/Harlo2_tickets_test.cpp
                LIBS velmar_partners
                # one ticket goes through LibreOffice
                OFFICE)
velmar_add_test(NAME test_harlo2_devtool
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/Harlo2_devtool_test.cpp
                LIBS velmar_partners velmar_fake_partners)
add_dependencies(test_harlo2_devtool velmar-devtool velmar-fake-partners)

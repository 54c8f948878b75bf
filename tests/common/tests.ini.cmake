# Ini stores, settings store, grid helpers, key filter and the registry stand-in.
velmar_add_test(NAME test_IniFile SOURCES IniFile_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_UMyUtils SOURCES UMyUtils_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_velmarToolUnit_reg SOURCES velmarToolUnit_reg_test.cpp LIBS velmar_common)
if(TARGET velmar_common_qt)
  velmar_add_test(NAME test_UMyUtils_qt SOURCES UMyUtils_qt_test.cpp
                  LIBS velmar_common_qt Qt6::Test ENV QT_QPA_PLATFORM=offscreen)
endif()
velmar_add_test(NAME test_cmd_settings SOURCES cmd_settings_test.cpp LIBS velmar_common)
if(TARGET velmar-devtool)
  add_dependencies(test_cmd_settings velmar-devtool)
endif()

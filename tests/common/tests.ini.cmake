# Ini stores, settings store, grid helpers, key filter and the registry stand-in.
velmar_add_test(NAME test_IniFile SOURCES IniFile_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_UMyUtils SOURCES UMyUtils_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_velmarToolUnit_reg SOURCES velmarToolUnit_reg_test.cpp LIBS velmar_common)

find_package(ZXing REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
velmar_add_test(NAME test_velmarToolUnit SOURCES velmarToolUnit_test.cpp LIBS velmar_common)
velmar_add_test(NAME test_velmarToolUnit_image SOURCES velmarToolUnit_image_test.cpp
                LIBS velmar_common OpenSSL::Crypto)
velmar_add_test(NAME test_velmarQRCode SOURCES velmarQRCode_test.cpp LIBS velmar_common ZXing::ZXing)
if(TARGET velmar_common_qt)
  velmar_add_test(NAME test_SingleInstance SOURCES SingleInstance_test.cpp
                  LIBS velmar_common_qt Qt6::Test ENV QT_QPA_PLATFORM=offscreen)
endif()
velmar_add_test(NAME test_cmd_tools SOURCES cmd_tools_test.cpp LIBS velmar_common)
add_dependencies(test_cmd_tools velmar-devtool)

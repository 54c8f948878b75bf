# System tools and picture helpers: MD5 and random GUIDs, QR codes, speech.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(VELMAR_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(VELMAR_ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
target_link_libraries(velmar_common PUBLIC OpenSSL::Crypto PkgConfig::VELMAR_QRENCODE
                      PkgConfig::VELMAR_ESPEAK)

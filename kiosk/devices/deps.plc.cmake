# Snapshots of the video cameras are written as jpg.
pkg_check_modules(VELMAR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(velmar_devices PUBLIC PkgConfig::VELMAR_JPEG)

# JPEG through libjpeg-turbo's TurboJPEG API: scaled decoding in the DCT, 4:4:4 output.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(platform PUBLIC PkgConfig::TURBOJPEG)
# PNG rows one by one through libpng (the library Qt's own PNG reader uses): a large picture is
# resampled while it is read, without holding all of its pixels.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(platform PUBLIC PkgConfig::LIBPNG)

# Window-manager hints that Qt has no call for go to the X server through xcb, the library Qt's
# own X11 platform is built on.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(platform PRIVATE PkgConfig::XCB)

# Global shortcuts through the desktops' own services, and the choice of one per session.
pkg_check_modules(GIOTEST REQUIRED IMPORTED_TARGET gio-2.0)
vormelic_add_test(NAME platform_desktop_keys_tests
    SOURCES DesktopAcceleratorTest.cpp GnomeKeybindingsTest.cpp KdeGlobalAccelTest.cpp ShortcutSessionTest.cpp
        PrivateBus.h
    LIBS vormelic_platform PkgConfig::GIOTEST)

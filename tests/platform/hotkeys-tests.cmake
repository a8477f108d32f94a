# Global hot keys and the login item.
vormelic_add_test(NAME platform_hotkeys_tests
    SOURCES GlobalHotKeysTest.cpp LoginItemTest.cpp
    LIBS vormelic_platform)

# Real key grabs on the private Xvfb of scripts/test, pressed with xdotool; a second X client of its own.
pkg_check_modules(XCBTEST REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
vormelic_add_test(NAME platform_hotkeys_x11_tests
    SOURCES GlobalHotKeysX11Test.cpp
    LIBS vormelic_platform PkgConfig::XCBTEST
    X11)

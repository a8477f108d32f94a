# Global hot keys (X11 key grabs, renewed on XKB keymap changes) and the login item (XDG autostart entry).
pkg_check_modules(XCBKEYS REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-xkb)
target_sources(vormelic_platform PRIVATE
    GlobalHotKeys.cpp GlobalHotKeys.h
    x11/X11GlobalHotKeys.cpp x11/X11GlobalHotKeys.h
    LoginItem.cpp LoginItem.h
)
target_link_libraries(vormelic_platform PRIVATE PkgConfig::XCBKEYS)

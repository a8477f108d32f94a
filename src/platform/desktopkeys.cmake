# Global shortcuts through the desktops' own services (GNOME's custom keybindings, KDE's shortcut service), the
# choice of backend per session and the desktops'
# accelerator texts.
pkg_check_modules(GIOKEYS REQUIRED IMPORTED_TARGET gio-2.0)
target_sources(vormelic_platform PRIVATE
    DesktopAccelerator.cpp DesktopAccelerator.h
    GnomeKeybindings.cpp GnomeKeybindings.h
    KdeGlobalAccel.cpp KdeGlobalAccel.h
    ShortcutSession.cpp ShortcutSession.h
)
target_link_libraries(vormelic_platform PRIVATE PkgConfig::GIOKEYS)

# Keyboard control, global shortcuts, the status item and its menu.
target_sources(vormelic_app PRIVATE
    GlobalShortcuts.cpp GlobalShortcuts.h
    KeyboardControl.cpp KeyboardControl.h
    ShortcutActions.cpp ShortcutActions.h
    ShortcutGate.h
    StatusItem.cpp StatusItem.h
    StatusMenu.cpp StatusMenu.h
    StatusMenuTexts.cpp StatusMenuTexts.h
)

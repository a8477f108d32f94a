# Keyboard control, global shortcuts, the status item and its menu.
vormelic_add_test(NAME app_menu_keys_tests
    SOURCES ShortcutsTest.cpp KeyboardControlTest.cpp StatusItemTest.cpp StatusMenuTest.cpp StatusMenuTextsTest.cpp
    LIBS vormelic_app)

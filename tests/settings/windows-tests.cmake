# Tests of this part: vormelic_add_test() calls with their own test executable names.
vormelic_add_test(NAME settings_windows_tests
    SOURCES
        WindowsFixture.h
        ReceptionSummaryTest.cpp
        ReceptionWindowsTest.cpp
        ReceivingSettingsViewTest.cpp
        ReceptionHelpViewTest.cpp
        FolderChooserTest.cpp
        SettingsInputTest.cpp
        InterfaceLocaleTest.cpp
        WindowTextsTest.cpp
    LIBS vormelic_settings)

# What the windows show of the system screenshot takeover.
vormelic_add_test(NAME settings_takeover_tests
    SOURCES WindowsFixture.h TakeoverStateTest.cpp
    LIBS vormelic_settings)

# Sources of this part of the library are added here with target_sources().
target_sources(vormelic_settings PRIVATE
    ReceptionActions.h
    ViewStyle.cpp ViewStyle.h
    SymbolLine.cpp SymbolLine.h
    ReceptionSummary.cpp ReceptionSummary.h
    WatchedFolderList.cpp WatchedFolderList.h
    WeatherWindCard.cpp WeatherWindCard.h
    ReceivingSettingsView.cpp ReceivingSettingsView.h
    ReceptionHelpView.cpp ReceptionHelpView.h
    FolderChooser.cpp FolderChooser.h
    SettingsPicker.cpp SettingsPicker.h
    InterfaceLocale.cpp InterfaceLocale.h
    PageScrollArea.cpp PageScrollArea.h
    WindowIcon.cpp WindowIcon.h
)

#pragma once

#include "GlobalHotKeys.h"

#include <QHash>
#include <QString>

#include <optional>

class Defaults;

// Global shortcuts in GNOME sessions where no program may grab keys (Wayland): each registration becomes a
// custom keybinding of GNOME's settings daemon (the list "custom-keybindings" of
// org.gnome.settings-daemon.plugins.media-keys, and one relocatable custom-keybinding entry under our own
// path), whose command runs the program's option for the action ("vormelic --toggle-shelf"); the running
// copy hears of it through its instance channel, so pressed() is never emitted here.
//
// The user's list is written down in `record` before the first entry of ours joins it, and given back to
// the byte when the last one leaves (or, when the user changed the list meanwhile, with only our entries
// taken out); a record left behind by a crash is mended when the next service starts. A combination that
// GNOME already binds (its own keys, the window manager's, the shell's, another custom keybinding) is
// reported as taken, with the holder. Writes go through GSettings, which hands them to the settings
// service without waiting; only the final flush at destruction waits. Main thread only.
class GnomeKeybindingsHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    // `program` starts this program (its absolute path, or its name where PATH finds this very program);
    // `schemaFolder` holds compiled schemas to use instead of the installed ones (tests).
    GnomeKeybindingsHotKeys(QString program, Defaults &record, QString schemaFolder = {},
                            QObject *parent = nullptr);
    ~GnomeKeybindingsHotKeys() override;

    // Whether the settings daemon's keybinding schemas are there.
    static bool available(const QString &schemaFolder = {});
    // Who in GNOME's settings binds a combination: "GNOME: " and the setting's name, or a custom
    // keybinding's own name; nothing when no one does (or the schemas are missing). Our own entries do not
    // count.
    static std::optional<QString> holder(const KeyCombination &keys, const QString &schemaFolder = {});

    static constexpr auto recordKey = "gnomeKeybindingsSaved";
    static constexpr auto entryPrefix =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vormelic-";

    // The settings service has every change, the removals included.
    void finish() override;

protected:
    GrabOutcome grab(quint32 id, const KeyCombination &keys) override;
    void ungrab(quint32 id) override;

private:
    // Writes down the user's list (before the first entry of ours) and the entry about to be written.
    void writeDownList(const QString &entry);
    // Takes every entry of ours out of the list and clears them; gives back the recorded list.
    void restore();

    QString m_program;
    Defaults &m_record;
    QString m_schemaFolder;
    QHash<quint32, QString> m_paths; // registration -> its entry's path
};

#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A small line editor for the INI files of desktop tools (KConfig, QSettings, XfceRc). It changes only the
// lines of the keys it sets or removes and keeps every other byte: comments, other groups and keys and their
// order, the spacing around "=", CRLF line endings, a byte-order mark and a missing final newline. A value
// replaced in place keeps its line's key, spacing and ending. Values are raw: whatever escaping the file's
// dialect uses is the caller's. Keys before the first group belong to the group "".
class IniFile {
public:
    // Reads the file; a missing file gives an empty one. A folder in its place, or bytes that are not UTF-8
    // text, are failures: such a file is never rewritten.
    static Result<IniFile> load(const QString &path);
    static Result<IniFile> fromBytes(const QByteArray &bytes);
    static IniFile fromText(const QString &text);

    std::optional<QString> value(const QString &group, const QString &key) const;
    // Replaces the key's value in place, or adds the key at the end of its group (adding the group at the
    // end).
    void setValue(const QString &group, const QString &key, const QString &value);
    // Removes the key's lines; a group left without any line of its own is removed too.
    void remove(const QString &group, const QString &key);

    QString text() const;
    QByteArray bytes() const;
    // Writes the whole file atomically (QSaveFile), creating its folder.
    Status save(const QString &path) const;

private:
    struct Range {
        qsizetype header = -1; // the group's header line; -1 for the group "" or a missing group
        qsizetype begin = 0;   // first line after the header
        qsizetype end = 0;     // one past the group's last line
        bool found = false;
    };
    Range group(const QString &name) const;
    QString newLine(const QString &content) const;
    static std::optional<QString> groupName(const QString &line);
    static std::optional<std::pair<QString, QString>> keyValue(const QString &line);

    QStringList m_lines; // without their "\n"; a CRLF line keeps its "\r"
    bool m_finalNewline = true;
    bool m_crlf = false; // new lines end in CRLF, as the file's first line does
    bool m_bom = false;
};

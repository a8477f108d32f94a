#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A small line editor for the INI files of desktop tools (KConfig, QSettings, XfceRc). It changes only the
// lines of the keys it sets or removes and keeps every other byte: comments, blank lines, other groups and
// keys and their order, the spacing around "=", CRLF line endings, a byte-order mark and a missing final
// newline. A value replaced in place keeps its line's key, spacing and ending. Values are raw: whatever
// escaping the file's dialect uses is the caller's. Keys before the first group belong to the group "".
//
// A group may appear several times; its entries are merged and the last entry of a key is the one the tools
// read, so that is the one changed. In the KConfig syntax, entries carry options after the key
// ("key[$i]", "key[$e]", "key[$d]", a locale "key[de]"), "[Group][$i]" locks a group, a line "[$i]" locks the
// whole file, an immutable entry holds against later ones, and only "#" starts a comment.
class IniFile {
public:
    enum class Syntax { plain, kconfig };

    static constexpr qint64 maxBytes = 1024 * 1024; // a settings file larger than this is refused

    // Reads the file; a missing file gives an empty one. A folder or anything else that is not a regular file
    // in its place, a file over maxBytes, or bytes that are not UTF-8 text, are failures: such a file is
    // never rewritten.
    static Result<IniFile> load(const QString &path, Syntax syntax = Syntax::plain);
    static Result<IniFile> fromBytes(const QByteArray &bytes, Syntax syntax = Syntax::plain);
    static IniFile fromText(const QString &text, Syntax syntax = Syntax::plain);

    // The raw value the tool reads for the key (locale-tagged entries aside); absent when none or deleted.
    std::optional<QString> value(const QString &group, const QString &key) const;
    // KConfig: whether the file, the group or the key's entry is locked, so that no write of the key would
    // take effect. Always false in the plain syntax.
    bool isLocked(const QString &group, const QString &key) const;
    // Replaces the value of the key's last entry in place, or adds the key after its last entry or at the
    // end of the group's last appearance (adding the group at the end). The caller checks isLocked first.
    void setValue(const QString &group, const QString &key, const QString &value);
    // Removes every entry of the key; an appearance of the group left without any line of its own is
    // removed too, keeping the blank line that separated the groups around it.
    void remove(const QString &group, const QString &key);

    QString text() const;
    QByteArray bytes() const;
    // Writes the whole file atomically (QSaveFile), creating its folder.
    Status save(const QString &path) const;

private:
    // One appearance of a group.
    struct Range {
        qsizetype header = -1; // the header line; -1 for the group ""
        qsizetype begin = 0;   // first line after the header
        qsizetype end = 0;     // one past the group's last line
    };
    struct Header {
        QString name;
        bool locked = false; // "[Group][$i]"; a nameless "[$i]" locks the file
    };
    struct Entry {
        QString key;     // without its options and locale
        QString options; // the letters of "[$...]"
        QString locale;
        QString value;
        bool hasValue = false; // "key[$d]" carries no "="
    };
    QList<Range> ranges(const QString &name) const;
    // The key's entries in the group, in file order, as line indexes.
    QList<qsizetype> entries(const QString &group, const QString &key) const;
    QString newLine(const QString &content) const;
    std::optional<Header> header(const QString &line) const;
    std::optional<Entry> entry(const QString &line) const;

    QStringList m_lines; // without their "\n"; a CRLF line keeps its "\r"
    bool m_finalNewline = true;
    bool m_crlf = false; // new lines end in CRLF, as the file's first line does
    bool m_bom = false;
    Syntax m_syntax = Syntax::plain;
};

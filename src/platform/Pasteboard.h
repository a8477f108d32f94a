#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// Type names used on pasteboards, in MIME form where one exists.
namespace PasteboardType {
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
// Encoded images some programs offer instead of PNG or TIFF, in order of preference; passed on undecoded.
inline const QStringList otherImages = {QStringLiteral("image/jpeg"),  QStringLiteral("image/webp"),
                                        QStringLiteral("image/gif"),   QStringLiteral("image/bmp"),
                                        QStringLiteral("image/x-bmp"), QStringLiteral("image/x-ms-bmp")};
inline const QString fileUrl = QStringLiteral("text/uri-list");
inline const QString string = QStringLiteral("text/plain;charset=utf-8");
// Marks the shelf's own copies; its value is "Vormelic".
inline const QString ownSource = QStringLiteral("app.vormelic.source");
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
// Put by a board that transfers contents from another program on an item whose image it did not take
// because the image is larger than maxImageBytes; its value is the image's type. Never written to a board.
inline const QString imageTooLarge = QStringLiteral("application/x-vormelic-image-too-large");
} // namespace PasteboardType

namespace PasteboardLimits {
// The most image data taken from the clipboard at once (100 MiB): what a board transfers of one image and
// what the clipboard receiver takes in one look.
inline constexpr qint64 maxImageBytes = 104'857'600;
} // namespace PasteboardLimits

class QUrl;

// The URLs of a text/uri-list (RFC 2483): one URL a line; empty lines and lines starting with '#' are
// skipped, and so are lines that are no valid URL.
QList<QUrl> parseUriList(const QByteArray &data);

// One pasteboard item: its representations in the order they were written.
class PasteboardItem {
public:
    void set(const QString &type, const QByteArray &data);
    bool has(const QString &type) const;
    QByteArray data(const QString &type) const;
    QStringList types() const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QList<std::pair<QString, QByteArray>> m_entries;
};

// A clipboard-like board. The change count rises with every change of its contents, by anyone.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int changeCount() const = 0;
    virtual QList<PasteboardItem> items() const = 0;
    // The types of all items, without repeats, in first-seen order.
    QStringList types() const;
    // Replaces the contents with these items; false when the board refused them.
    virtual bool writeItems(const QList<PasteboardItem> &items) = 0;
    // Replaces the contents with one plain string.
    virtual bool writeString(const QString &text) = 0;
    virtual QString string() const = 0;
    // Whether someone reads the data of what other programs put on the board as it changes (the clipboard
    // receiver while it receives). A board that transfers contents ahead of time (the X11 clipboard) only
    // transfers their data while it is wanted; otherwise its items name the types with empty data. Boards
    // that hold their data themselves ignore it.
    virtual void setDataWanted(bool wanted) { Q_UNUSED(wanted); }
    // Whether the board announces contents it already held as a change again (a clipboard bridged from
    // another session, as XWayland's is whenever one of its windows takes the focus).
    virtual bool reoffersContents() const { return false; }

Q_SIGNALS:
    // The contents changed (the change count rose), by our own write or by anyone else.
    void contentsChanged();
    // The contents already there were read without a change (at start, or once their data was wanted): what
    // items() gives now was on the board before, not newly copied.
    void contentsRead();
};

// In-memory board: the test double and the smoke test's private board.
class MemoryPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit MemoryPasteboard(QString name = {}, QObject *parent = nullptr);
    QString name() const { return m_name; }
    int changeCount() const override { return m_changeCount; }
    QList<PasteboardItem> items() const override { return m_items; }
    bool writeItems(const QList<PasteboardItem> &items) override;
    bool writeString(const QString &text) override;
    QString string() const override;
    // Tests make the board refuse writes.
    bool refuseWrites = false;

private:
    QString m_name;
    int m_changeCount = 0;
    QList<PasteboardItem> m_items;
};

// The smoke test's private named board ("app.vormelic.smoke.images"): an in-memory board that only this
// process sees, so the smoke test never touches the user's clipboard.
std::unique_ptr<Pasteboard> makeNamedPasteboard(const QString &name);

#pragma once

#include "E2eSession.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

#include <gtest/gtest.h>

// What tests of the running program on an X11 desktop do again and again: the settings and desktops they
// start, a card's arrival, the clipboard, windows of other programs, a hand's drag and the text on screen.
namespace e2e {

// The shelf's band at the top of a 1920x1080 screen.
inline constexpr QRect shelfBand{0, 0, 1920, 210};

// Settings that keep a shown shelf out until the test hides it.
QJsonObject stayingOut();
// A desktop (openbox by default) whose shelf stays out once shown.
E2eSession::Options stayingOutOptions(E2eSession::Desktop desktop = E2eSession::Desktop::openbox);

// A screenshot of one colour arrives; its card shows within `area` (the whole screen when invalid). `place`,
// when given, gets where.
testing::AssertionResult arrives(E2eSession &session, const QColor &colour, const QString &name,
                                 QRect *place = nullptr, const QRect &area = shelfBand,
                                 QSize size = QSize(800, 600));
// How many cards the program keeps on its shelf, as its settings file says.
int cardCount(const E2eSession &session);

// The clipboard: emptied; the types it offers now; the image on it now (null when there is none).
void clearClipboard(const E2eSession &session);
QString clipboardTypes(const E2eSession &session);
QImage clipboardImage(const E2eSession &session);
// Whether the clipboard holds an image of this colour (at its centre), as a copied card of one colour is.
bool clipboardImageIs(const E2eSession &session, const QColor &colour);

// The window that has the keyboard.
quint32 activeWindow(const E2eSession &session);
// The newest visible window of a program class, once it shows; 0 when none showed in time.
quint32 waitForWindow(const E2eSession &session, const QString &windowClass, int timeoutMs = 30000);
// Puts a window where a test wants it, as the user would drag and resize it.
void place(const E2eSession &session, quint32 window, const QRect &frame);
// A drag as a hand makes it: press, move in small steps to the target, release; a modifier, if any, is
// pressed on the way, once the drag is under way, and let go after the release.
void drag(E2eSession &session, QPoint from, QPoint to, const QString &modifier = {});

// Text recognition of an area of the screen, from a three-times enlarged grab: the words with their boxes in
// screen coordinates, or all of them in reading order.
struct Word {
    QString text;
    QRect box;
};
QList<Word> readWords(const E2eSession &session, const QRect &area);
QString readText(const E2eSession &session, const QRect &area);

// A whole file's bytes; nothing when it cannot be read.
std::optional<QByteArray> readBytes(const QString &path);
// Writes a whole file or nothing, its folder made first.
bool writeBytes(const QString &path, const QByteArray &bytes);

} // namespace e2e

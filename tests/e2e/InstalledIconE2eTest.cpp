#include "E2eSession.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The installed program's icon: the tray shows the icon the icon theme has under the program's id, not the
// drawn fallback that a program running from its build folder shows.
namespace {

// The program's icon as `cmake --install` puts it, in a data folder of the session's own.
bool installIcons(const QString &share) {
    const QString built = QStringLiteral(VORMELIC_ICON_FOLDER);
    for (const QString &size : QDir(built).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = share + QStringLiteral("/icons/hicolor/%1/apps").arg(size);
        if (!QDir().mkpath(folder) ||
            !QFile::copy(built + u'/' + size + QStringLiteral("/app.vormelic.local.png"),
                         folder + QStringLiteral("/app.vormelic.local.png")))
            return false;
    }
    // hicolor's index names its folders; a theme without one is not read.
    QFile index(share + QStringLiteral("/icons/hicolor/index.theme"));
    QFile system(QStringLiteral("/usr/share/icons/hicolor/index.theme"));
    return system.open(QIODevice::ReadOnly) && index.open(QIODevice::WriteOnly) &&
           index.write(system.readAll()) > 0;
}

// The icon's sky blue: a pixel clearly blue, as the drawn glyph (light strokes on a dark halo) never is.
bool isSkyBlue(QRgb pixel) {
    return qBlue(pixel) > 150 && qBlue(pixel) > qRed(pixel) + 60 && qGreen(pixel) > qRed(pixel);
}

TEST(InstalledIcon, TheTrayShowsTheIconTheThemeHasUnderTheProgramsId) {
    if (!QFile::exists(QStringLiteral("/usr/share/icons/hicolor/index.theme")))
        GTEST_SKIP() << "the hicolor icon theme is not installed";
    E2eSession::Options options;
    options.trayHost = true;
    E2eSession session(options);
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    const QString share = session.scratchFile(QStringLiteral("share"));
    ASSERT_TRUE(installIcons(share));
    session.setEnvironment(QStringLiteral("XDG_DATA_DIRS"), share + QStringLiteral(":/usr/share"));
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    QPoint icon;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = session.trayIcon()).isNull(); }));
    EXPECT_TRUE(E2eSession::waitUntil([&] {
        const QImage shot = session.grab();
        int blue = 0;
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                blue += isSkyBlue(shot.pixel(icon + QPoint(dx, dy)));
        return blue > 40;
    })) << "the tray shows the installed icon";
}

} // namespace

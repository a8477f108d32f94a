#include "StatusItem.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QStringList en{QStringLiteral("en-US")};
const QStringList es{QStringLiteral("es-ES")};
const QStringList zh{QStringLiteral("zh-Hans-CN")};

TEST(StatusItem, TitleAndToolTipFromPendingCountAndCopyFeedback) {
    struct Case {
        int pending;
        std::optional<bool> copied;
        QStringList languages;
        QString title;
        QString toolTip;
    };
    const Case cases[] = {
        {0, std::nullopt, en, QString(), QStringLiteral("Vormelic")},
        {-1, std::nullopt, es, QString(), QStringLiteral("Vormelic")},
        {1, std::nullopt, en, QStringLiteral(" 1"), QStringLiteral("1 new images")},
        {3, std::nullopt, en, QStringLiteral(" 3"), QStringLiteral("3 new images")},
        {3, std::nullopt, es, QStringLiteral(" 3"), QStringLiteral("3 nuevas imágenes")},
        {12, std::nullopt, zh, QStringLiteral(" 12"), QStringLiteral("12 张新图片")},
        {3, true, en, QStringLiteral(" ✓"), QStringLiteral("Latest screenshot copied. Paste with Ctrl+V.")},
        {0, true, es, QStringLiteral(" ✓"), QStringLiteral("Última captura copiada. Pega con Ctrl+V.")},
        {0, true, zh, QStringLiteral(" ✓"), QStringLiteral("已复制最新截图，按 Ctrl+V 粘贴。")},
        {3, false, en, QStringLiteral(" !"), QStringLiteral("No readable screenshot to copy")},
        {0, false, es, QStringLiteral(" !"), QStringLiteral("No hay captura legible")},
        {0, false, zh, QStringLiteral(" !"), QStringLiteral("暂无可读取的截图，剪贴板未替换。")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StatusItem::titleFor(c.pending, c.copied), c.title) << c.pending;
        EXPECT_EQ(StatusItem::toolTipFor(c.pending, c.copied, c.languages), c.toolTip) << c.pending;
    }
}

TEST(StatusItem, KeepsTheExactTitleAndPutsTheToolTipOnTheTrayIcon) {
    QMenu menu;
    StatusItem item(&menu);
    EXPECT_EQ(item.title(), QString());
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Vormelic"));
    item.updateTitle(3, std::nullopt);
    EXPECT_EQ(item.title(), QStringLiteral(" 3"));
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("3 new images"));
    item.updateTitle(3, true);
    EXPECT_EQ(item.title(), QStringLiteral(" ✓"));
    item.updateTitle(0, std::nullopt); // revealed: nothing pending any more
    EXPECT_EQ(item.title(), QString());
    EXPECT_EQ(item.toolTip(), QStringLiteral("Vormelic"));
    EXPECT_EQ(item.trayIcon().contextMenu(), &menu);
}

TEST(StatusItem, BadgeShowsTheTitleWithoutItsSpace) {
    EXPECT_EQ(StatusItem::badgeText(QString()), QString());
    EXPECT_EQ(StatusItem::badgeText(QStringLiteral(" 3")), QStringLiteral("3"));
    EXPECT_EQ(StatusItem::badgeText(QStringLiteral(" 99")), QStringLiteral("99"));
    EXPECT_EQ(StatusItem::badgeText(QStringLiteral(" 100")), QStringLiteral("99+"));
    EXPECT_EQ(StatusItem::badgeText(QStringLiteral(" ✓")), QStringLiteral("✓"));
    EXPECT_EQ(StatusItem::badgeText(QStringLiteral(" !")), QStringLiteral("!"));
}

TEST(StatusItem, IconIsOurGlyphWithABadgeInTheCorner) {
    const QRectF bounds = StatusItem::glyph().boundingRect();
    EXPECT_GE(bounds.left(), 0);
    EXPECT_GE(bounds.top(), 0);
    EXPECT_LE(bounds.right(), StatusItem::glyphSide);
    EXPECT_LE(bounds.bottom(), StatusItem::glyphSide);

    for (const int side : {22, 64}) {
        const QImage plain = StatusItem::iconImage(side, QString());
        const QImage badged = StatusItem::iconImage(side, QStringLiteral(" 3"));
        ASSERT_EQ(plain.size(), QSize(side, side));
        EXPECT_NE(plain, badged);
        // The badge fills the bottom-right corner with a strong red; the glyph is light grey there or empty.
        const QColor corner = badged.pixelColor(side - side / 5, side - side / 4);
        EXPECT_GT(corner.red(), 180) << side;
        EXPECT_LT(corner.green(), 120) << side;
        EXPECT_EQ(plain.pixelColor(side / 2, side * 33 / 36).alpha(), 0)
            << "below the cards stays see-through";
        EXPECT_EQ(plain.pixelColor(side / 2, side / 36).alpha(), 0) << "above the rope stays see-through";
        EXPECT_GT(plain.pixelColor(side / 2, side * 9 / 36).alpha(), 0) << "the rope sags through the middle";
        // The top-left third does not change with the badge.
        EXPECT_TRUE(plain.copy(0, 0, side / 3, side / 3) == badged.copy(0, 0, side / 3, side / 3));
    }
}

TEST(StatusItem, SaysOnceWhenNoTrayCanShowIt) {
    QMenu menu;
    StatusItem item(&menu);
    QStringList told;
    item.trayAvailable = [] { return false; };
    item.shelfShortcutKeys = [] { return QStringLiteral("Ctrl+Alt+S"); };
    item.onNoTrayHost = [&](const QString &text) { told << text; };
    item.show();
    item.show();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(),
              QStringLiteral("The top bar has no place for the status icon. Show the line with Ctrl+Alt+S."));
    EXPECT_TRUE(
        StatusItem::noTrayHostText(QStringLiteral("Ctrl+Alt+T"), zh).contains(QStringLiteral("顶栏")));
    EXPECT_TRUE(StatusItem::noTrayHostText(QStringLiteral("Ctrl+Alt+T"), es)
                    .contains(QStringLiteral("barra superior")));
}

TEST(StatusItem, WithoutAWorkingShortcutNoCombinationIsPromised) {
    QMenu menu;
    StatusItem item(&menu);
    QStringList told;
    item.trayAvailable = [] { return false; };
    item.shelfShortcutKeys = [] { return QString(); }; // the shortcut could not be registered
    item.onNoTrayHost = [&](const QString &text) { told << text; };
    item.show();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), QStringLiteral("The top bar has no place for the status icon. Run “vormelic "
                                           "--toggle-shelf” to show the line."));
    EXPECT_EQ(StatusItem::noTrayHostText(QString(), es),
              QStringLiteral("La barra superior no tiene sitio para el icono de estado. Ejecuta «vormelic "
                             "--toggle-shelf» para mostrar el quorvanel."));
    EXPECT_EQ(StatusItem::noTrayHostText(QString(), zh),
              QStringLiteral("顶栏没有状态图标的位置。请运行“vormelic --toggle-shelf”展开截图架。"));
}

TEST(StatusItem, WithATrayNothingIsSaid) {
    QMenu menu;
    StatusItem item(&menu);
    int told = 0;
    item.trayAvailable = [] { return true; };
    item.onNoTrayHost = [&](const QString &) { ++told; };
    item.show();
    EXPECT_EQ(told, 0);
    item.remove();
    EXPECT_FALSE(item.isVisible());
    item.makeVisible();
    EXPECT_TRUE(item.isVisible());
}

} // namespace

namespace {

TEST(StatusItem, WithoutABadgeTheTrayShowsTheInstalledIconByItsThemeName) {
    QTemporaryDir themes;
    const QString folder = themes.path() + QStringLiteral("/hicolor/32x32/apps");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile index(themes.path() + QStringLiteral("/hicolor/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                    "[32x32/apps]\nSize=32\nType=Fixed\n");
    }
    ASSERT_TRUE(StatusItem::iconImage(32, QString()).save(folder + QStringLiteral("/app.vormelic.local.png")));
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    EXPECT_EQ(StatusItem::iconFor(QString()).name(), QStringLiteral("app.vormelic.local"));
    const QIcon badged = StatusItem::iconFor(QStringLiteral(" 3"));
    EXPECT_TRUE(badged.name().isEmpty()) << "a count is drawn on the glyph";
    EXPECT_FALSE(badged.isNull());

    QTemporaryDir noThemes;
    QIcon::setThemeSearchPaths({noThemes.path()});
    EXPECT_TRUE(StatusItem::iconFor(QString()).name().isEmpty()) << "not installed: the drawn glyph";
    EXPECT_FALSE(StatusItem::iconFor(QString()).isNull());
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
}

} // namespace

TEST(StatusItemMenu, OpensAtTheIconWhereTheHostSaysElseNearThePanelNeverTheMiddle) {
    const QRect screen(0, 0, 1920, 1080);
    const QRect topBar(0, 30, 1920, 1050); // a 30-pixel bar at the top
    const QRect bottomPanel(0, 0, 1920, 1040);
    const QSize menu(220, 400);
    struct Case {
        const char *name;
        QRect tray;
        QPoint pointer;
        QRect available;
        QPoint expected;
    };
    const Case cases[] = {
        {"icon in the top bar: just below it", QRect(1500, 4, 22, 22), QPoint(960, 540), topBar, {1500, 30}},
        {"icon near the right edge: kept on the screen",
         QRect(1900, 4, 20, 22),
         QPoint(960, 540),
         topBar,
         {1700, 30}},
        {"icon in a bottom panel: above it",
         QRect(1500, 1050, 24, 24),
         QPoint(960, 540),
         bottomPanel,
         {1500, 640}},
        {"no icon rectangle, pointer on the bar: under the bar at the pointer",
         QRect(),
         QPoint(1200, 12),
         topBar,
         {1200, 30}},
        {"no icon rectangle, pointer left where XWayland last saw it: the end of the top bar",
         QRect(),
         QPoint(960, 540),
         topBar,
         {1700, 30}},
        {"no icon rectangle, no work area (sway): the top right corner",
         QRect(),
         QPoint(960, 540),
         screen,
         {1700, 0}},
        {"no icon rectangle, only a bottom panel: its end",
         QRect(),
         QPoint(960, 540),
         bottomPanel,
         {1700, 640}},
    };
    for (const Case &c : cases) {
        const QPoint at = StatusItem::menuPosition(c.tray, c.pointer, menu, screen, c.available);
        EXPECT_EQ(at, c.expected) << c.name;
        const QRect opened(at, menu);
        EXPECT_FALSE(opened.contains(screen.center())) << c.name << ": never over the middle of the screen";
    }
}

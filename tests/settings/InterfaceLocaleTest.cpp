#include "InterfaceLocale.h"
#include "InteractionGuide.h"
#include "ReceivingSettingsView.h"
#include "WindowsFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QTranslator>

#include "Shortcuts.h"

namespace {
using InterfaceLocaleTest = WindowsFixture;

TEST_F(InterfaceLocaleTest, GenericFamiliesResolveToARealLatinFamilyBeforeTheChineseOne) {
    for (const char *generic : {"Sans Serif", "sans-serif", "Noto Sans CJK SC"}) {
        SCOPED_TRACE(generic);
        const QFont font = InterfaceLocale::withChineseFallback(QFont(QString::fromLatin1(generic)));
        ASSERT_EQ(font.families().size(), 2);
        const QString latin = font.families().first();
        EXPECT_TRUE(QFontDatabase::hasFamily(latin)) << latin.toStdString();
        EXPECT_FALSE(latin.contains("CJK")) << latin.toStdString();
        EXPECT_EQ(font.families().last(), "Noto Sans CJK SC");
        EXPECT_EQ(QFontInfo(font).family(), latin) << "Latin text is set in the Latin family";
    }
    const QFont fixed = InterfaceLocale::withChineseFallback(QFont(QStringLiteral("monospace")), true);
    EXPECT_TRUE(QFontInfo(fixed).fixedPitch()) << fixed.families().first().toStdString();
}

TEST_F(InterfaceLocaleTest, WindowLabelsUseTheLatinFamilyAndTheGuideKeysAreMonospaced) {
    ReceivingSettingsView settingsView(*settings, status, actions, workspace, {});
    auto *title = settingsView.findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(QFontInfo(title->font()).family().contains("CJK"));
    EXPECT_EQ(title->font().families().last(), "Noto Sans CJK SC");

    InteractionGuide guide(*settings, {}, {});
    int keys = 0;
    for (QLabel *label : guide.findChildren<QLabel *>())
        if (label->objectName().startsWith(QStringLiteral("key."))) {
            ++keys;
            EXPECT_TRUE(QFontInfo(label->font()).fixedPitch()) << label->text().toStdString();
        }
    EXPECT_GT(keys, 10);
}

TEST_F(InterfaceLocaleTest, QtsOwnTextsFollowTheUsersLanguage) {
    EXPECT_EQ(InterfaceLocale::qtCatalogue({"en-US"}), QString());
    EXPECT_EQ(InterfaceLocale::qtCatalogue({"es-MX"}), "qt_es");
    EXPECT_EQ(InterfaceLocale::qtCatalogue({"zh-Hant"}), "qt_zh_CN");
    for (const char *language : {"es", "zh-Hans"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(InterfaceLocale::qtCatalogue({QString::fromLatin1(language)}),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            << language << ": qt6-translations-l10n is installed by scripts/setup";
        EXPECT_NE(translator.translate("QFileDialog", "&Open"), QString()) << language;
    }
}
} // namespace

#include "WindowIcon.h"

namespace {
TEST_F(InterfaceLocaleTest, WindowsGetTheProgramsIconAtStart) {
    const QIcon icon = windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 32, 256}) {
        const QImage image = icon.pixmap(side, side).toImage();
        EXPECT_EQ(image.size(), QSize(side, side));
        EXPECT_GT(image.pixelColor(side / 2, side / 2).alpha(), 0) << side << ": drawn, not empty";
    }
    InterfaceLocale::install(*QCoreApplication::instance());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// With Qt's catalogue of the language loaded, menus and tooltips still write keys as the guide, the hints
// and the help texts do, and a menu is as wide as in English.
TEST_F(InterfaceLocaleTest, KeysReadTheSameInMenusAndTextsInEveryLanguage) {
    struct Keys {
        QKeySequence sequence;
        const char16_t *glyphs;
    };
    const QList<Keys> keys{
        {QKeySequence(Qt::CTRL | Qt::Key_C), u"⌘C"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), u"⌘⇧C"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), u"⌘⇧P"},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), u"⌃⌥T"},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), u"⌘Z"},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), u"⌘,"},
    };
    const auto menuWidth = [] {
        QMenu menu;
        menu.addAction(QStringLiteral("Copy text"))
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
        menu.addAction(QStringLiteral("Pin"))->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        return menu.sizeHint().width();
    };
    const int englishWidth = menuWidth();
    for (const char *language : {"es-ES", "zh-Hans"}) {
        SCOPED_TRACE(language);
        const QList<QTranslator *> installed =
            InterfaceLocale::installTranslations(*qApp, QStringList{QString::fromLatin1(language)});
        ASSERT_EQ(installed.size(), 2) << "qt6-translations-l10n is installed by scripts/setup";
        EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Open"))
            << "Qt's own texts are translated";
        for (const Keys &k : keys)
            EXPECT_EQ(k.sequence.toString(QKeySequence::NativeText),
                      shortcutText(QString::fromUtf16(k.glyphs)));
        EXPECT_EQ(menuWidth(), englishWidth);
        for (QTranslator *translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    EXPECT_EQ(InterfaceLocale::installTranslations(*qApp, QStringList{QStringLiteral("en-US")}).size(), 0);
}
} // namespace

#include "StatusItem.h"

#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "Shortcuts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTransform>

#include <algorithm>
#include <map>

namespace {
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64};
const QColor glyphColor(0xf4, 0xf4, 0xf4);
const QColor haloColor(0, 0, 0, 150);
const QColor badgeColor(0xe0, 0x39, 0x3e);
constexpr double badgeShare = 0.62; // of the icon's side, for a one-character badge
} // namespace

StatusItem::StatusItem(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_tray(new QSystemTrayIcon(this)) {
    VORMELIC_MAIN_THREAD_ONLY();
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the menu too, as the one click on the item does elsewhere.
        if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
            popUpMenu();
    });
    updateTitle(0, std::nullopt);
}

StatusItem::~StatusItem() = default;

QPoint StatusItem::menuPosition(const QRect &tray, const QPoint &pointer, const QSize &menu,
                                const QRect &screen, const QRect &available) {
    const QRect bounds = available.isValid() ? available : screen;
    const auto clamped = [&](QPoint corner) {
        corner.setX(std::clamp(corner.x(), bounds.left(),
                               std::max(bounds.left(), bounds.right() + 1 - menu.width())));
        corner.setY(std::clamp(corner.y(), bounds.top(),
                               std::max(bounds.top(), bounds.bottom() + 1 - menu.height())));
        return corner;
    };
    if (tray.isValid() && !tray.isEmpty()) {
        const bool upperHalf = tray.center().y() < screen.center().y();
        return clamped(QPoint(tray.left(), upperHalf ? tray.bottom() + 1 : tray.top() - menu.height()));
    }
    if (screen.contains(pointer) && !available.contains(pointer))
        return clamped(pointer); // a click in a panel's strip
    const bool onlyBottomReserved = available.top() <= screen.top() && available.bottom() < screen.bottom();
    return clamped(QPoint(bounds.right() + 1 - menu.width(),
                          onlyBottomReserved ? bounds.bottom() + 1 - menu.height() : bounds.top()));
}

void StatusItem::popUpMenu() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_menu)
        return;
    const QRect tray = m_tray->geometry();
    const QPoint pointer = QCursor::pos();
    QScreen *screen = nullptr;
    if (tray.isValid())
        screen = QGuiApplication::screenAt(tray.center());
    if (!screen)
        screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        m_menu->popup(pointer);
        return;
    }
    m_menu->ensurePolished();
    const QPoint corner =
        menuPosition(tray, pointer, m_menu->sizeHint(), screen->geometry(), screen->availableGeometry());
    qCDebug(lcDesktop) << "Status menu at" << corner << "icon" << tray << "pointer" << pointer;
    m_menu->popup(corner);
}

void StatusItem::show() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_tray->show();
    if (!m_toldNoTrayHost && trayAvailable && !trayAvailable()) {
        m_toldNoTrayHost = true;
        const QString keys = shelfShortcutKeys ? shelfShortcutKeys() : QString();
        const QString text = noTrayHostText(keys, preferredLanguages());
        qCInfo(lcDesktop).noquote() << "No tray host:" << text;
        if (onNoTrayHost)
            onNoTrayHost(text);
    }
}

void StatusItem::makeVisible() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_tray->show();
}

void StatusItem::remove() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_tray->hide();
}

bool StatusItem::isVisible() const {
    VORMELIC_MAIN_THREAD_ONLY();
    return m_tray->isVisible();
}

void StatusItem::updateTitle(int pendingCount, std::optional<bool> latestCopySucceeded) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_title = titleFor(pendingCount, latestCopySucceeded);
    m_toolTip = toolTipFor(pendingCount, latestCopySucceeded, preferredLanguages());
    m_tray->setToolTip(m_toolTip);
    applyIcon();
}

QString StatusItem::titleFor(int pendingCount, std::optional<bool> latestCopySucceeded) {
    if (latestCopySucceeded)
        return *latestCopySucceeded ? QStringLiteral(" ✓") : QStringLiteral(" !");
    return pendingCount < 1 ? QString() : u' ' + QString::number(pendingCount);
}

QString StatusItem::toolTipFor(int pendingCount, std::optional<bool> latestCopySucceeded,
                               const QStringList &languages) {
    if (latestCopySucceeded) {
        if (*latestCopySucceeded) {
            const QString paste = shortcutText(QStringLiteral("⌘V"));
            return localized(QStringLiteral("Latest screenshot copied. Paste with %1.").arg(paste),
                             QStringLiteral("Última captura copiada. Pega con %1.").arg(paste),
                             QStringLiteral("已复制最新截图，按 %1 粘贴。").arg(paste), languages);
        }
        return localized(QStringLiteral("No readable screenshot to copy"),
                         QStringLiteral("No hay captura legible"),
                         QStringLiteral("暂无可读取的截图，剪贴板未替换。"), languages);
    }
    if (pendingCount < 1)
        return QStringLiteral("Vormelic");
    return QString::number(pendingCount) + localized(QStringLiteral(" new images"),
                                                     QStringLiteral(" nuevas imágenes"),
                                                     QStringLiteral(" 张新图片"), languages);
}

QString StatusItem::badgeText(const QString &title) {
    const QString text = title.trimmed();
    bool isNumber = false;
    const int count = text.toInt(&isNumber);
    if (isNumber && count > largestBadgeCount)
        return QString::number(largestBadgeCount) + u'+';
    return text;
}

QPainterPath StatusItem::glyph() {
    QPainterPath path;
    // The rope, sagging slightly between two posts.
    path.moveTo(0.8, 2.5);
    path.quadTo(9, 6.5, 17.2, 2.5);
    // Two cards of different sizes, each hanging a little askew from a peg on the rope.
    const auto card = [&path](QPointF peg, QSizeF size, double tilt) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(-size.width() / 2, 0, size.width(), size.height()), 0.8, 0.8);
        shape.moveTo(0, -1.6); // the peg, crossing the rope
        shape.lineTo(0, 1.4);
        path.addPath(QTransform().translate(peg.x(), peg.y()).rotate(tilt).map(shape));
    };
    card(QPointF(5.2, 4.6), QSizeF(5.4, 7.2), 4);
    card(QPointF(12.4, 4.8), QSizeF(6, 9.4), -3);
    return path;
}

namespace {
// The glyph alone at one side, stroked once: each new count only draws its badge over a copy.
const QImage &glyphImage(int side) {
    static std::map<int, QImage> made; // the status item lives on the main thread
    if (const auto found = made.find(side); found != made.end())
        return found->second;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = side / StatusItem::glyphSide;
    painter.scale(scale, scale);
    // A dark halo keeps the light glyph readable on light and dark top bars alike.
    const QPainterPath glyph = StatusItem::glyph();
    painter.strokePath(
        glyph, QPen(haloColor, StatusItem::glyphLineWidth + 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(
        glyph, QPen(glyphColor, StatusItem::glyphLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.end();
    return made.emplace(side, image).first->second;
}
} // namespace

QImage StatusItem::iconImage(int side, const QString &title) {
    QImage image = glyphImage(side).copy();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QString badge = badgeText(title);
    if (!badge.isEmpty()) {
        const double height = side * badgeShare;
        const double width =
            std::min<double>(side, height * (badge.size() <= 1 ? 1.0 : 0.45 + 0.4 * badge.size()));
        const QRectF rect(side - width, side - height, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeColor);
        painter.drawRoundedRect(rect, height / 2, height / 2);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(6, int(height * 0.72)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignCenter, badge);
    }
    return image;
}

QString StatusItem::noTrayHostText(const QString &shortcutKeys, const QStringList &languages) {
    if (shortcutKeys.isEmpty())
        return localized(
            QStringLiteral("The top bar has no place for the status icon. Run “%1” to show the line.")
                .arg(QStringLiteral("vormelic --toggle-shelf")),
            QStringLiteral(
                "La barra superior no tiene sitio para el icono de estado. Ejecuta «%1» para mostrar "
                "el quorvanel.")
                .arg(QStringLiteral("vormelic --toggle-shelf")),
            QStringLiteral("顶栏没有状态图标的位置。请运行“%1”展开截图架。")
                .arg(QStringLiteral("vormelic --toggle-shelf")),
            languages);
    return localized(
        QStringLiteral("The top bar has no place for the status icon. Show the line with %1.")
            .arg(shortcutKeys),
        QStringLiteral(
            "La barra superior no tiene sitio para el icono de estado. Muestra el quorvanel con %1.")
            .arg(shortcutKeys),
        QStringLiteral("顶栏没有状态图标的位置。请用 %1 展开截图架。").arg(shortcutKeys), languages);
}

QIcon StatusItem::iconFor(const QString &title) {
    // Without a badge the tray shows the installed icon by its theme name, so hosts that draw icons by name
    // (StatusNotifierItem) use the theme's own; a badge needs the drawn glyph with the count on it.
    if (title.isEmpty() && QIcon::hasThemeIcon(QString::fromLatin1(themeIconName)))
        return QIcon::fromTheme(QString::fromLatin1(themeIconName));
    QIcon icon;
    for (const int side : iconSizes)
        icon.addPixmap(QPixmap::fromImage(iconImage(side, title)));
    return icon;
}

void StatusItem::applyIcon() {
    m_tray->setIcon(iconFor(m_title));
}

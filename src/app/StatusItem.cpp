/*
 * Puts the program's icon in the system tray with a menu: a disabled version line, Open, Check for
 * Updates, Settings and Quit. Open and Settings call the handlers given to the constructor, and
 * update checks go to the updater, whose notices come back as message boxes. The icon is an SVG
 * tinted to the colour scheme and redrawn when the system appearance reports a new one. A primary
 * click pops up the same menu at the cursor.
 */
#include "StatusItem.h"

#include "design/Symbols.h"
#include "platform/Updater.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace tavrenhold {

StatusItem::StatusItem(platform::Updater *updater, OpenHandler onOpen, std::function<void()> onSettings,
                       platform::SystemAppearance *appearance, QObject *parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_item(std::make_unique<QSystemTrayIcon>()),
      m_onOpen(std::move(onOpen)), m_onSettings(std::move(onSettings)), m_updater(updater), m_appearance(appearance)
{
    // Without an appearance source the icon is drawn once, for noPreference, and never redrawn.
    syncImage();
    if (appearance)
        connect(appearance, &platform::SystemAppearance::colorSchemeChanged, this, &StatusItem::syncImage);
    m_item->setToolTip(QLatin1String(toolTip));

    auto *version = m_menu->addAction(versionTitle(QCoreApplication::applicationVersion()));
    version->setEnabled(false);
    m_menu->addSeparator();
    auto *open = m_menu->addAction(QStringLiteral("Open Tavrenhold"), this, &StatusItem::openNotch);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    auto *updates = m_menu->addAction(QStringLiteral("Check for Updates…"));
    if (updater) {
        connect(updates, &QAction::triggered, updater, &platform::Updater::checkForUpdates);
        connect(updater, &platform::Updater::noticeReady, this, &StatusItem::showNotice);
    } else {
        updates->setEnabled(false); // nothing to ask
    }
    m_menu->addSeparator();
    auto *settings = m_menu->addAction(QStringLiteral("Settings…"), this, &StatusItem::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu->addSeparator();
    auto *quit = m_menu->addAction(QStringLiteral("Quit Tavrenhold"), this, &StatusItem::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The menu stays owned by m_menu; the tray icon only refers to it.
    m_item->setContextMenu(m_menu.get());
    connect(m_item.get(), &QSystemTrayIcon::activated, this, &StatusItem::activate);
    m_item->show();
}

StatusItem::~StatusItem() { m_item->hide(); }

QString StatusItem::versionTitle(const QString &version)
{
    // An empty application version reads as "Tavrenhold 1.0.0".
    return QStringLiteral("Tavrenhold ") + (version.isEmpty() ? QStringLiteral("1.0.0") : version);
}

QString StatusItem::menuBarImageSource()
{
    // The bundled app icon is preferred; failing that, the named symbol; an empty text when
    // neither exists.
    if (QFile::exists(QLatin1String(appIconResource)))
        return QLatin1String(appIconResource);
    return Symbols::path(QLatin1String(symbolName)).value_or(QString());
}

QColor StatusItem::symbolColor(platform::SystemAppearance::ColorScheme scheme)
{
    // Light gives a near-black foreground; dark and noPreference give white.
    return scheme == platform::SystemAppearance::ColorScheme::light ? QColor(0x1d, 0x1d, 0x1f) : QColor(Qt::white);
}

QIcon StatusItem::menuBarImage(const QColor &color)
{
    const QString source = menuBarImageSource();
    // With no source, or an SVG that does not load, the tray gets a null icon.
    if (source.isEmpty())
        return {};
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    // The tray asks for its own size; 18 pt is the nominal one, at one and two device pixels per point.
    for (int size : {16, imageSize, 22, 24, 32, 2 * imageSize, 48}) {
        // Cleared to transparent so that only the drawn shape carries alpha for the tinting below.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // A template image: only its shape counts, drawn in the panel's foreground colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps each pixel's rendered alpha and replaces its colour, so a
        // half-transparent edge pixel becomes the colour at half alpha.
        painter.fillRect(image.rect(), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    // Marks the icon as a mask, so a platform may recolour it where it is shown.
    icon.setIsMask(true);
    return icon;
}

void StatusItem::syncImage()
{
    const auto scheme = m_appearance ? m_appearance->colorScheme() : platform::SystemAppearance::ColorScheme::noPreference;
    m_item->setIcon(menuBarImage(symbolColor(scheme)));
}

void StatusItem::activate(QSystemTrayIcon::ActivationReason reason)
{
    // Skipped while the menu is already open, so a click does not pop it up a second time.
    if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void StatusItem::openNotch()
{
    // Calls the open handler with std::nullopt.
    if (m_onOpen)
        m_onOpen(std::nullopt);
}

void StatusItem::openSettings()
{
    if (m_onSettings)
        m_onSettings();
}

void StatusItem::quit() { QCoreApplication::quit(); }

void StatusItem::showNotice(const platform::UpdateNotice &notice)
{
    auto *box = new QMessageBox(QMessageBox::Information, notice.title, notice.text, QMessageBox::Ok);
    // open() returns at once and the box deletes itself when closed, so each notice gets its own
    // box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace tavrenhold

/*
 * Finds the window the X11 window manager marks as active and names the program behind it.
 * frontmost reads the root's _NET_ACTIVE_WINDOW, then that window's _GTK_APPLICATION_ID and
 * WM_CLASS. match turns those into a RunningApplication in a fixed order: a desktop entry named
 * after the GTK ID, then a desktop file whose StartupWMClass equals the class or instance, then a
 * desktop file whose ID equals one of them, and last the bare class or instance. The connection is
 * the shared XcbConnection, and it is null when the application is not on X11, so frontmost then
 * answers nullopt.
 */
#include "X11FrontmostApplication.h"

#include "platform/DesktopEntries.h"

#include <QDir>
#include <cstring>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace tavrenhold::platform::x11 {

namespace {
// Asks for at most 1024 32-bit units of the property; an unset property, or one whose type differs
// from `type`, gives an empty array.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()) * (reply->format / 8));
}

// StartupWMClass of a desktop file's "Desktop Entry" group, or empty.
QString startupWMClass(const QString &path)
{
    QFile file(path);
    // Files over 1 MiB are not read; an unreadable file, like a file with no such key, gives an
    // empty string.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header switches the flag, so keys are only taken between "[Desktop
            // Entry]" and the next header.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("StartupWMClass"))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // The key must equal StartupWMClass exactly after trimming, so "StartupWMClassX=a" is
            // passed over; eq > 0 needs a key before the '='.
            if (eq > 0 && line.first(eq).trimmed() == QLatin1String("StartupWMClass"))
                return line.mid(eq + 1).trimmed();
        }
    }
    return {};
}

std::optional<RunningApplication> fromEntry(const QString &desktopID)
{
    const auto entry = DesktopEntries::find(desktopID);
    if (!entry)
        return std::nullopt;
    RunningApplication app;
    // The ID without its ".desktop" suffix becomes the identifier; "foo.desktop" gives "foo". The
    // name is only taken when the entry has one.
    app.bundleIdentifier = desktopID.chopped(int(qstrlen(".desktop")));
    if (!entry->name.isEmpty())
        app.localizedName = entry->name;
    return app;
}
} // namespace

X11FrontmostApplication::X11FrontmostApplication()
    : X11FrontmostApplication(XcbConnection::appIsOnX11() ? XcbConnection::shared() : nullptr)
{
}

X11FrontmostApplication::X11FrontmostApplication(std::shared_ptr<XcbConnection> connection)
    : m_connection(std::move(connection))
{
}

RunningApplication X11FrontmostApplication::match(const QString &gtkApplicationID, const QString &instance,
                                                  const QString &wmClass)
{
    // A GTK ID containing '/' cannot name a desktop file, so it skips straight to the WM_CLASS
    // search; "a.b.C" is looked up as "a.b.C.desktop".
    if (!gtkApplicationID.isEmpty() && !gtkApplicationID.contains(QLatin1Char('/'))) {
        if (auto app = fromEntry(gtkApplicationID + QStringLiteral(".desktop")))
            return *app;
    }
    const QStringList names = QStringList{wmClass, instance};
    // Desktop-file IDs in search order; the first folder that holds an ID decides.
    QStringList seen;
    QString byFileID;
    for (const QString &dir : DesktopEntries::applicationDirs()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Desktop-file ID: the path relative to its folder with '/' turned into '-', so
            // "sub/foo.desktop" becomes "sub-foo.desktop".
            QString id = QDir(dir).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // An ID already met in an earlier folder shadows this file.
            if (seen.contains(id))
                continue;
            seen.append(id);
            const QString wm = startupWMClass(path);
            for (const QString &name : names) {
                if (name.isEmpty())
                    continue;
                // A StartupWMClass match returns at once; the class is tried before the instance
                // because `names` lists it first.
                if (!wm.isEmpty() && wm.compare(name, Qt::CaseInsensitive) == 0) {
                    if (auto app = fromEntry(id))
                        return *app;
                }
                // chopped(8) drops ".desktop"; only the first ID match is kept, and it is used
                // only if the whole scan finds no StartupWMClass match.
                if (byFileID.isEmpty() && id.chopped(8).compare(name, Qt::CaseInsensitive) == 0)
                    byFileID = id;
            }
        }
    }
    if (!byFileID.isEmpty()) {
        if (auto app = fromEntry(byFileID))
            return *app;
    }
    RunningApplication app;
    // Last resort: the class, else the instance, serves as both identifier and name; if both are
    // empty the result stays empty.
    const QString stand = !wmClass.isEmpty() ? wmClass : instance;
    if (!stand.isEmpty()) {
        app.bundleIdentifier = stand;
        app.localizedName = stand;
    }
    return app;
}

std::optional<RunningApplication> X11FrontmostApplication::frontmost() const
{
    if (!m_connection || !m_connection->isValid())
        return std::nullopt;
    xcb_connection_t *c = m_connection->get();
    m_connection->internAtoms({"_NET_ACTIVE_WINDOW", "_GTK_APPLICATION_ID", "UTF8_STRING"});
    const QByteArray active = property(c, m_connection->root(), m_connection->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.size() < 4)
        return std::nullopt;
    xcb_window_t window = 0;
    // The first 4 bytes of the property hold the window ID.
    std::memcpy(&window, active.constData(), 4);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    const QString gtkID =
        QString::fromUtf8(property(c, window, m_connection->atom("_GTK_APPLICATION_ID"), m_connection->atom("UTF8_STRING")));
    // WM_CLASS holds the instance and then the class, each ending in NUL, so the split gives e.g.
    // "xterm", "XTerm" and an empty tail.
    const QList<QByteArray> wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    const QString instance = wmClass.size() > 0 ? QString::fromLatin1(wmClass.at(0)) : QString();
    const QString cls = wmClass.size() > 1 ? QString::fromLatin1(wmClass.at(1)) : QString();
    // An active window with none of the three properties gives an empty RunningApplication, not
    // nullopt, which is kept for no connection or no active window.
    if (gtkID.isEmpty() && instance.isEmpty() && cls.isEmpty())
        return RunningApplication{};
    return match(gtkID, instance, cls);
}

} // namespace tavrenhold::platform::x11

namespace tavrenhold::platform {

std::unique_ptr<FrontmostApplication> FrontmostApplication::create()
{
    return std::make_unique<x11::X11FrontmostApplication>();
}

} // namespace tavrenhold::platform

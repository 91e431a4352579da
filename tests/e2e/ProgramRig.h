#pragma once

// The built program under test: a private session bus, the user's folders in a temporary home,
// and the program started on this test's own display.

#include "peers/BusDaemon.h"
#include "peers/PrivateHome.h"
#include "x11/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>

#include <climits>

namespace tavrenhold::test {

// The places on the screen of the windows named by xdotool's output (one window id a line).
inline QList<QRect> windowPlaces(XDriver &driver, const QByteArray &ids)
{
    QList<QRect> found;
    for (const QByteArray &id : ids.split('\n')) {
        bool ok = false;
        const auto window = xcb_window_t(id.trimmed().toULong(&ok));
        if (!ok)
            continue;
        tavrenhold::platform::x11::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(driver.c(), xcb_get_geometry(driver.c(), window), nullptr));
        tavrenhold::platform::x11::Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            driver.c(), xcb_translate_coordinates(driver.c(), window, driver.root(), 0, 0), nullptr));
        if (geometry && origin)
            found.append(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height));
    }
    return found;
}

class ProgramRig {
public:
    ProgramRig() = default;
    ProgramRig(const ProgramRig &) = delete;
    ~ProgramRig() { stop(program); }

    // A session bus of our own; false when dbus-daemon did not come up. It starts no services on
    // demand: a program that asks for the keyring (or anything else the test did not start) gets
    // "no such service" at once instead of a gnome-keyring of the machine's user.
    bool startBus()
    {
        if (!m_bus.start())
            return false;
        m_busAddress = m_bus.address();
        return true;
    }

    // The session bus this test runs on (one with services of its own, such as a private keyring),
    // instead of a bus of our own; false when there is none.
    bool useSessionBus()
    {
        m_busAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        return !m_busAddress.isEmpty();
    }

    // A bus of the test's own making for the programs started from now on.
    void useBus(const QString &address) { m_busAddress = address; }

    // The address of the bus the program is started on.
    [[nodiscard]] QString busAddress() const { return m_busAddress; }

    // The settings file the program reads, written before it starts.
    [[nodiscard]] QString defaultsPath() const { return home.filePath(QStringLiteral("config/app.tavrenhold/defaults.json")); }
    bool writeDefaults(const QJsonObject &values) const
    {
        if (!QDir().mkpath(QFileInfo(defaultsPath()).absolutePath()))
            return false;
        QFile file(defaultsPath());
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(values).toJson()) > 0;
    }
    [[nodiscard]] QJsonObject readDefaults() const
    {
        QFile file(defaultsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void start(QProcess &process)
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        dieWithParent(process);
        process.start(QStringLiteral(TAVRENHOLD_BINARY), {});
    }
    void start() { start(program); }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    PrivateHome home;
    QProcess program;

private:
    BusDaemon m_bus;
    QString m_busAddress;
};

// xclip owning the display's clipboard with `text` until it loses it or the test ends; its verbose
// report says when a requester took the text.
struct XclipCopier {
    QProcess process;
    QByteArray said;

    ~XclipCopier() { ProgramRig::stop(process); }
    bool start(const QByteArray &text)
    {
        dieWithParent(process);
        process.start(QStringLiteral("xclip"), {QStringLiteral("-verbose"), QStringLiteral("-quiet"),
                                                QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!process.waitForStarted(5000))
            return false;
        process.write(text);
        process.closeWriteChannel();
        return true;
    }
    // xclip counts the requests for the text; its TARGETS answers do not count.
    [[nodiscard]] bool served()
    {
        said += process.readAllStandardError();
        return said.contains("request number 2");
    }
};

// Where the Notes accent (the "plus" button, "Save") is drawn, above row `bottom`.
inline QRect notesAccentBox(const QImage &shot, int bottom = INT_MAX)
{
    QRect box;
    for (int y = 0; y < qMin(shot.height(), bottom); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (qRed(line[x]) > 225 && qAbs(qGreen(line[x]) - 173) < 30 && qAbs(qBlue(line[x]) - 112) < 35)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Bright text (the ink of the dark theme) in a band of the screen.
inline int brightPixels(const QImage &shot, int top, int bottom)
{
    int count = 0;
    for (int y = qMax(0, top); y < qMin(shot.height(), bottom); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            count += qRed(line[x]) > 210 && qGreen(line[x]) > 210 && qBlue(line[x]) > 210 ? 1 : 0;
    }
    return count;
}

} // namespace tavrenhold::test

// labels: x11
// The private X server the tests start: it takes clients at any moment, including one that
// connects right after the server's only client left (a server that resets then refuses it).
#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

using tavrenhold::test::XvfbServer;

namespace {
// Connects, makes one round trip (so the server has taken the client in) and leaves.
// False when the server refused the connection or dropped it.
bool visit(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    bool answered = !xcb_connection_has_error(c);
    if (answered) {
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        answered = reply != nullptr;
        std::free(reply);
    }
    xcb_disconnect(c);
    return answered;
}
} // namespace

class TestPrivateDisplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void takesClientsRightAfterItsOnlyClientLeft()
    {
        // A connection the server drops while being written to reads as refused, not as SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        XvfbServer server;
        QVERIFY2(server.start(), "Xvfb did not start");
        // Every visit is the server's only client and leaves; the next comes at once, which is
        // when a resetting server is busy resetting.
        int refused = 0;
        constexpr int visits = 100;
        for (int i = 0; i < visits; ++i)
            refused += visit(server.display()) ? 0 : 1;
        QCOMPARE(refused, 0);
    }
};

QTEST_GUILESS_MAIN(TestPrivateDisplay)
#include "tst_privatedisplay.moc"

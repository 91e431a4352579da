// labels: unit
#include "platform/FullScreenProbe.h"

#include <QTest>

using namespace tavrenhold::platform;

// Lets a FullScreenSnapshot be a data column, so each row can carry one through QFETCH.
Q_DECLARE_METATYPE(FullScreenSnapshot)

namespace {
// Two screens side by side; the notch is on the left one.
const QRect notchScreen(0, 0, 1512, 982);
// The other screen begins at x = 1512, where the notch screen's width ends, so the two share no
// pixel.
const QRect otherScreen(1512, 0, 1920, 1080);

// Fields run frame, the flag that only fullScreen sets, hidden, viewable; a normal and a
// full-screen window differ only in that second field.
ClientWindow normal(const QRect &frame) { return {frame, false, false, true}; }
ClientWindow fullScreen(const QRect &screen) { return {screen, true, false, true}; }
ClientWindow minimised(ClientWindow window)
{
    window.hidden = true;
    return window;
}
ClientWindow unmapped(ClientWindow window)
{
    window.viewable = false;
    return window;
}
} // namespace

class FullScreenDecisionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<FullScreenSnapshot>("snapshot");
        QTest::addColumn<bool>("expected");
        const ClientWindow editor = normal(QRect(100, 100, 800, 600));
        const ClientWindow video = fullScreen(notchScreen);

        // Clients are listed bottom to top: the last one is the topmost, so here the video covers
        // the editor.
        QTest::newRow("full-screen window on top") << FullScreenSnapshot{true, {editor, video}, notchScreen} << true;
        QTest::newRow("another window raised above it") << FullScreenSnapshot{true, {video, editor}, notchScreen} << false;
        QTest::newRow("no clients") << FullScreenSnapshot{true, {}, notchScreen} << false;
        QTest::newRow("no window manager: its states may be stale")
            << FullScreenSnapshot{false, {editor, video}, notchScreen} << false;
        QTest::newRow("no screen") << FullScreenSnapshot{true, {editor, video}, QRect()} << false;
        // This window spans x 1600 to 2399, wholly on the other screen, so it hides nothing of the
        // notch screen.
        QTest::newRow("window on the other screen above it does not count")
            << FullScreenSnapshot{true, {video, normal(QRect(1600, 100, 800, 600))}, notchScreen} << true;
        QTest::newRow("full screen only on the other screen")
            << FullScreenSnapshot{true, {editor, fullScreen(otherScreen)}, notchScreen} << false;
        QTest::newRow("minimised full-screen window on top is skipped")
            << FullScreenSnapshot{true, {editor, minimised(video)}, notchScreen} << false;
        QTest::newRow("minimised window above the full-screen one is skipped")
            << FullScreenSnapshot{true, {video, minimised(editor)}, notchScreen} << true;
        QTest::newRow("window of another desktop above it is skipped")
            << FullScreenSnapshot{true, {video, unmapped(editor)}, notchScreen} << true;
        QTest::newRow("full-screen window of another desktop")
            << FullScreenSnapshot{true, {editor, unmapped(video)}, notchScreen} << false;
        // The window's centre is at about x = 1400 + 800 / 2 = 1800, past 1512, so it belongs to
        // the other screen and the video still counts as on top.
        QTest::newRow("window reaching over from the other screen, centre there")
            << FullScreenSnapshot{true, {video, normal(QRect(1400, 100, 800, 600))}, notchScreen} << true;
        // Here the centre is at about x = 1000 + 400 = 1400, below 1512, so the window belongs to
        // the notch screen and covers the video.
        QTest::newRow("window reaching over from the other screen, centre here")
            << FullScreenSnapshot{true, {video, normal(QRect(1000, 100, 800, 600))}, notchScreen} << false;
        // A 0 × 0 frame has no centre on any screen and covers nothing, so it cannot end the
        // full-screen state.
        QTest::newRow("zero-sized window above it is skipped")
            << FullScreenSnapshot{true, {video, normal(QRect(10, 10, 0, 0))}, notchScreen} << true;
        // The screen need not start at the origin: a window whose frame equals this screen's
        // rectangle is full screen on it.
        QTest::newRow("full screen on a screen right of the primary")
            << FullScreenSnapshot{true, {fullScreen(otherScreen)}, otherScreen} << true;
    }

    void decision()
    {
        QFETCH(FullScreenSnapshot, snapshot);
        QFETCH(bool, expected);
        // The decision is taken from the snapshot alone, with no display, which is why this test
        // can run as a plain unit test.
        QCOMPARE(showsFullScreen(snapshot), expected);
    }
};

QTEST_GUILESS_MAIN(FullScreenDecisionTest)
#include "tst_fullscreendecision.moc"

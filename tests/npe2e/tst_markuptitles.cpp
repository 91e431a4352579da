// labels: mpris dbus qml
// Titles written by others are drawn as the characters they hold. Any web page a browser plays
// media from chooses its MPRIS title, and a note's first line is whatever was typed or pasted: text
// that looks like markup must neither be formatted nor make the view fetch an address it names.
//
// mpv plays a tone tagged with markup on a private session bus, read through the built adapter into
// the Music pane's view; a note holding the same is shown in the Notes pane's view. A local HTTP
// server stands for the address and counts what reaches it.
#include "EndToEndRig.h"
#include "design/QuickHarness.h"
#include "fakes/FakeNowPlayingSource.h"
#include "fakes/FakeSystemAppearance.h"
#include "fakes/ManualClock.h"
#include "fakes/QuickItems.h"
#include "music/LoopbackServer.h"
#include "music/MusicPane.h"
#include "notes/NotesPane.h"
#include "nowplaying/NowPlayingCoordinator.h"
#include "nowplaying/SystemNowPlayingSource.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_MusicPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_NotesPlugin)

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

// A picture named by an address on the server, then a bold word.
QString markup(const LoopbackServer &server, const char *path)
{
    return QStringLiteral("<img src=\"%1\"><b>BOLD</b>").arg(server.url(QLatin1String(path)).toString());
}

// Every item of the scene under `root` for which `pick` holds, hidden ones included.
QList<QQuickItem *> collect(QQuickItem *root, const std::function<bool(QQuickItem *)> &pick)
{
    QList<QQuickItem *> found;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (pick(item))
            found.append(item);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    return found;
}

// The text items showing exactly `shown`.
QList<QQuickItem *> textsShowing(QQuickItem *root, const QString &shown)
{
    return collect(
        root, [&](QQuickItem *item) { return item->inherits("QQuickText") && item->property("text").toString() == shown; });
}

// Why a text item is not drawn as the characters it holds, or nothing: it must be plain, and as
// wide as those characters in its font (formatted, the tags would vanish and leave the bold word
// beside a picture).
QString notAsTyped(QQuickItem *text, const QString &raw)
{
    if (!text)
        return QStringLiteral("no text item");
    const QString name =
        text->objectName().isEmpty() ? QString::fromLatin1(text->metaObject()->className()) : text->objectName();
    if (text->property("text").toString() != raw)
        return QStringLiteral("%1 shows \"%2\"").arg(name, text->property("text").toString());
    if (const int format = text->property("textFormat").toInt(); format != int(Qt::PlainText))
        return QStringLiteral("%1 has text format %2, not plain").arg(name).arg(format);
    const double typed = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(raw);
    const double drawn = text->implicitWidth();
    if (std::abs(drawn - typed) > 2 + typed * 0.02)
        return QStringLiteral("%1 is %2 wide, the typed characters %3").arg(name).arg(drawn).arg(typed);
    return {};
}

// Gives the views every chance to fetch: the window is polished and drawn, then a rich text in the
// same engine names `/canary.png` on the server, and its request is awaited. A picture the views
// asked for earlier has been asked for by then. False when the canary's request never came.
bool settle(QQmlEngine &engine, QQuickWindow &window, LoopbackServer &server)
{
    const int before = server.requests(QStringLiteral("/canary.png"));
    if (!QQuickTest::qWaitForPolish(&window) || window.grabWindow().isNull())
        return false;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
                          .arg(server.url(QStringLiteral("/canary.png")).toString())
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickItem> canary(qobject_cast<QQuickItem *>(component.create()));
    if (!canary)
        return false;
    canary->setParentItem(window.contentItem());
    window.grabWindow();
    return QTest::qWaitFor([&] { return server.requests(QStringLiteral("/canary.png")) > before; }, 30000);
}

} // namespace

class MarkupTitles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A player's title and artist, through mpv, the adapter and the coordinator into the Music view;
    // then the title's tooltip, which shows it whole while hovered.
    void playerTagsAreDrawnAsTyped()
    {
        LoopbackServer server;
        QVERIFY(server.isListening());
        const QString title = markup(server, "/p.png");
        const QString artist = markup(server, "/artist.png");

        EndToEndRig rig;
        const QString problem = rig.prepare();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTemporaryDir tones;
        QVERIFY(tones.isValid());
        const QString tone = tones.filePath(QStringLiteral("markup.flac"));
        const QString error = MprisPeer::makeTone({tone, title, artist, QStringLiteral("Album"), 40});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        MprisPeer peer;
        QVERIFY2(peer.startBus(), "dbus-daemon did not start");
        QVERIFY2(peer.launchPlayer({tone}), "mpv did not start");
        QVERIFY2(peer.waitForTitle(title, 20000), "mpv did not come up on the bus with the tone's title");

        FakeSystemAppearance appearance;
        auto *system = new SystemNowPlayingSource(Clock::system(), rig.adapterFolder());
        auto *coordinator = new NowPlayingCoordinator(system, new FakeNowPlayingSource(QStringLiteral("applescript")));
        MusicPane pane(coordinator, Clock::system(), &appearance);
        pane.startServices();
        pane.activate();
        {
            QuickHarness quick;
            quick.appearance.setReduceMotion(true);
            QVERIFY(quick.load("import Tavrenhold.Music\nMusicPaneContent {}", {560, 156}));
            quick.item()->setProperty("pane", QVariant::fromValue(&pane));
            QQuickItem *marquee = findItem(quick.item(), QStringLiteral("musicTitle"));
            QVERIFY(marquee);
            QTRY_COMPARE_WITH_TIMEOUT(marquee->property("text").toString(), title, 30000);
            QQuickItem *subtitle = findItem(quick.item(), QStringLiteral("musicSubtitle"));
            QTRY_VERIFY_WITH_TIMEOUT(subtitle->property("text").toString().startsWith(artist), 10000);

            QVERIFY2(settle(quick.engine(), quick.window(), server), "the canary picture was never asked for");
            QCOMPARE(server.requests(QStringLiteral("/p.png")), 0);
            QCOMPARE(server.requests(QStringLiteral("/artist.png")), 0);

            // The resting and the sweeping copy, and the one that measures it.
            const QList<QQuickItem *> copies = textsShowing(marquee, title);
            QCOMPARE(copies.size(), 3);
            for (QQuickItem *copy : copies)
                QVERIFY2(notAsTyped(copy, title).isEmpty(), qPrintable(notAsTyped(copy, title)));
            const QString subtitleText = subtitle->property("text").toString();
            QVERIFY2(notAsTyped(subtitle, subtitleText).isEmpty(), qPrintable(notAsTyped(subtitle, subtitleText)));

            // Too wide for its place, the title is its own tooltip.
            QTest::mouseMove(&quick.window(), QPoint(1, 1));
            QTest::mouseMove(&quick.window(), marquee->mapToScene(QPointF(20, marquee->height() / 2)).toPoint());
            QQuickItem *contentItem = quick.window().contentItem();
            QTRY_COMPARE_WITH_TIMEOUT(textsShowing(contentItem, title).size(), 4, 10000);
            for (QQuickItem *copy : textsShowing(contentItem, title))
                QVERIFY2(notAsTyped(copy, title).isEmpty(), qPrintable(notAsTyped(copy, title)));
            QVERIFY2(settle(quick.engine(), quick.window(), server), "the canary picture was never asked for");
            QCOMPARE(server.requests(QStringLiteral("/p.png")), 0);
        }
        pane.stopServices();
    }

    // A note whose first line and second line hold markup: its tile's title and preview, then the
    // note opened in the editor.
    void noteTextIsDrawnAsTyped()
    {
        LoopbackServer server;
        QVERIFY(server.isListening());
        const QString first = markup(server, "/p.png");
        const QString second = markup(server, "/preview.png");
        const QString body = first + QLatin1Char('\n') + second;

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        {
            const QJsonObject note{{QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-000000000001")},
                                   {QStringLiteral("title"), QString()},
                                   {QStringLiteral("body"), body},
                                   {QStringLiteral("updatedAt"), 1}};
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QJsonDocument(QJsonArray{note}).toJson());
        }
        ManualClock clock;
        NotesPane pane(std::make_unique<NotesStore>(path, clock));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, pane.content());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(&pane)}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(520, 300);
        view->setParentItem(window.contentItem());
        view->setSize({520, 300});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTRY_COMPARE_WITH_TIMEOUT(pane.store()->count(), 1, 30000);
        const auto tile = [&](const char *name) {
            return collect(view.get(),
                           [&](QQuickItem *item) { return item->isVisible() && item->objectName() == QLatin1String(name); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(tile("noteTitle").size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tile("noteTitle").first()->property("text").toString(), first, 10000);
        QVERIFY2(settle(engine, window, server), "the canary picture was never asked for");
        QCOMPARE(server.requests(QStringLiteral("/p.png")), 0);
        QCOMPARE(server.requests(QStringLiteral("/preview.png")), 0);
        QVERIFY2(notAsTyped(tile("noteTitle").first(), first).isEmpty(),
                 qPrintable(notAsTyped(tile("noteTitle").first(), first)));
        QCOMPARE(tile("notePreview").size(), 1);
        QCOMPARE(tile("notePreview").first()->property("text").toString(), second);
        QCOMPARE(tile("notePreview").first()->property("textFormat").toInt(), int(Qt::PlainText));

        // Opened, the editor holds the note's characters, not a document made of them.
        QQuickItem *noteTile = tile("noteTile").value(0);
        QVERIFY(noteTile);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          noteTile->mapToScene(QPointF(noteTile->width() / 2, noteTile->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(pane.store()->showsEditor(), 10000);
        QQuickItem *editor = findItem(view.get(), QStringLiteral("noteBodyField"));
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(editor->property("text").toString(), body, 10000);
        QCOMPARE(editor->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY2(settle(engine, window, server), "the canary picture was never asked for");
        QCOMPARE(server.requests(QStringLiteral("/p.png")), 0);
        QCOMPARE(server.requests(QStringLiteral("/preview.png")), 0);
    }
};

QTEST_MAIN(MarkupTitles)
#include "tst_markuptitles.moc"

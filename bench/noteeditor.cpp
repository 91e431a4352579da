// The Notes editor over long notes, for bench/run --scale: the real Notes pane in a window of its
// own, its store in a private folder. For each note it prints one JSON line: the time from opening
// the note to the first frame that shows the editor, from a keystroke at the note's start to its
// frame, and from a paste too long for the editor to its frame, with the resident memory before and
// after. Medians of a few rounds. Last, 40 MB held by xclip pasted through the display's reader:
// the time to the frame that shows it and the GUI thread's longest stall meanwhile.
#include "notes/NotesPane.h"
#include "notes/NotesStore.h"
#include "platform/PasteReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_NotesPlugin)

using namespace tavrenhold;

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Prose of `length` characters, in lines or as one paragraph.
QString prose(qsizetype length, bool lines)
{
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the sun for a while")
                         + (lines ? QStringLiteral("\n") : QStringLiteral(" "));
    QString text = line.repeated(length / line.size() + 1);
    text.truncate(length);
    return text;
}

QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<NotesPane> pane;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    bool begin()
    {
        pane = std::make_unique<NotesPane>(
            std::make_unique<NotesStore>(dir.filePath(QStringLiteral("notes.json")), Clock::system()));
        QQmlComponent component(&engine, pane->content());
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(pane.get())}})));
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        window.resize(520, 330);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(520, 330));
        window.show();
        return frame(5000) >= 0;
    }

    // Milliseconds until the window next shows a frame; -1 when none came within `ceiling`.
    qint64 frame(int ceiling = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        bool swapped = false;
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window.update();
        while (!swapped && timer.elapsed() < ceiling)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(connection);
        return swapped ? timer.elapsed() : -1;
    }

    // Runs `step` and times it to the frame that follows.
    template <typename Step>
    qint64 timed(Step step)
    {
        frame();
        QElapsedTimer timer;
        timer.start();
        step();
        const qint64 drawn = frame();
        return drawn < 0 ? -1 : timer.elapsed();
    }
};

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// 40 MB copied with xclip, pasted at the end of a small note through the display's reader, the
// pointer of time held by a 1 ms timer: its longest gap is the GUI thread's longest stall. The text
// is past what the notes hold, so it is cut where they are full.
bool pasteFromXclip(Bench &bench)
{
    NotesStore &store = *bench.pane->store();
    QByteArray text;
    for (int line = 0; text.size() < 40'000'000; ++line)
        text += "Line " + QByteArray::number(line) + " of a long log, pasted whole into a note\n";
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForStarted(5000)) {
        std::fprintf(stderr, "xclip did not start\n");
        return false;
    }
    xclip.write(text);
    xclip.closeWriteChannel();
    // xclip claims the clipboard once it has read all it is given.
    QElapsedTimer waited;
    waited.start();
    while (QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"), QStringLiteral("xclip -o -selection clipboard -t TARGETS "
                                                                   ">/dev/null 2>&1")})
           != 0) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "xclip never held the clipboard\n");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    store.create();
    store.setDraft(prose(1000, true));
    store.commitDraft(true);
    bench.frame();
    const qint64 before = residentKiB();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    // The display's reader, as the program hands the store.
    const std::unique_ptr<platform::PasteReader> reader = platform::PasteReader::create();
    store.setPasteReader(reader.get());
    store.paste(1000, 1000, false);
    while (store.pasting() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool landed = store.notes().front().body.size() > 1000;
    bench.frame();
    const qint64 total = clock.elapsed();
    tick.stop();
    longest = std::max(longest, total - last);
    const qint64 after = residentKiB();
    store.save();
    store.clearAll();
    xclip.kill();
    xclip.waitForFinished(5000);
    const QJsonObject line{{"case", QStringLiteral("40 MB from xclip pasted into a small note")},
                           {"characters", qint64(text.size())},
                           {"shown", qint64(NotesStore::editorLength)},
                           {"paste_ms", landed ? total : -1},
                           {"stall_ms", landed ? longest : -1},
                           {"rss_before_kib", before},
                           {"rss_after_kib", after}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return landed;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program: large blocks mapped apart (src/main.cpp).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    QGuiApplication app(argc, argv);
    Bench bench;
    if (!bench.begin())
        return 1;
    NotesStore &store = *bench.pane->store();
    const int rounds = 3;
    struct Case {
        const char *name;
        qsizetype length;
        bool lines;
    };
    const qsizetype bound = NotesStore::editorLength;
    const Case cases[] = {
        {"64 Ki characters in lines", 64 * 1024, true},          {"64 Ki characters, one paragraph", 64 * 1024, false},
        {"128 Ki characters in lines", 128 * 1024, true},        {"128 Ki characters, one paragraph", 128 * 1024, false},
        {"256 Ki characters in lines", 256 * 1024, true},        {"256 Ki characters, one paragraph", 256 * 1024, false},
        {"2 MB in lines (opens by its start)", 2'000'000, true},
    };
    for (const Case &c : cases) {
        std::vector<qint64> opens;
        std::vector<qint64> keys;
        for (int round = 0; round < rounds; ++round) {
            store.create();
            store.setDraft(prose(c.length, c.lines));
            store.save();
            const QString id = store.notes().front().id.toString(QUuid::WithoutBraces);
            opens.push_back(bench.timed([&] { store.open(id); }));
            QQuickItem *editor = find(bench.view.get(), QStringLiteral("noteBodyField"));
            if (editor == nullptr)
                return 1;
            editor->forceActiveFocus();
            editor->setProperty("cursorPosition", 0);
            keys.push_back(bench.timed([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QCoreApplication::sendEvent(&bench.window, &press);
                QCoreApplication::sendEvent(&bench.window, &release);
            }));
            store.save();
            store.clearAll();
        }
        const QJsonObject line{{"case", QString::fromUtf8(c.name)},
                               {"characters", qint64(c.length)},
                               {"shown", qint64(std::min(c.length, bound))},
                               {"open_ms", median(opens)},
                               {"key_ms", median(keys)}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }

    // The editor itself given more than the store opens in it: where it gets slow.
    for (const qsizetype length : {qsizetype(256 * 1024), qsizetype(512 * 1024), qsizetype(1024 * 1024)}) {
        for (const bool lines : {true, false}) {
            std::vector<qint64> shows;
            for (int round = 0; round < rounds; ++round) {
                store.create();
                QQuickItem *editor = find(bench.view.get(), QStringLiteral("noteBodyField"));
                if (editor == nullptr)
                    return 1;
                const QString text = prose(length, lines);
                shows.push_back(bench.timed([&] { editor->setProperty("text", text); }));
                editor->setProperty("text", QString());
                store.save();
                store.clearAll();
            }
            const QJsonObject line{{"case", QStringLiteral("the editor given %1 Ki characters%2")
                                                .arg(length / 1024)
                                                .arg(lines ? QStringLiteral(" in lines") : QStringLiteral(", one paragraph"))},
                                   {"characters", qint64(length)},
                                   {"shown", qint64(length)},
                                   {"open_ms", median(shows)}};
            std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        }
    }

    // A paste of 8 MB into a small note.
    std::vector<qint64> pastes;
    qint64 before = 0;
    qint64 after = 0;
    for (int round = 0; round < rounds; ++round) {
        store.create();
        store.setDraft(prose(1000, true));
        store.commitDraft(true);
        const QString text = prose(8'000'000, true);
        before = residentKiB();
        pastes.push_back(bench.timed([&] { [[maybe_unused]] const int at = store.insertIntoDraft(500, 500, text); }));
        store.save();
        after = residentKiB();
        store.clearAll();
    }
    const QJsonObject paste{{"case", QStringLiteral("8 MB pasted into a small note")},
                            {"characters", qint64(8'000'000)},
                            {"shown", qint64(bound)},
                            {"paste_ms", median(pastes)},
                            {"rss_before_kib", before},
                            {"rss_after_kib", after}};
    std::printf("%s\n", QJsonDocument(paste).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return pasteFromXclip(bench) ? 0 : 1;
}

// What the registry of last flushes runs when the process ends without its destructors: each
// flush still registered, once, newest first, on the registry's own thread only.
#include "base/FlushAtExit.h"

#include <QObject>
#include <QTest>

#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

using tavrenhold::FlushAtExit;

class FlushAtExitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Registrations that ended, with their object or by a flush run before them, are not run.
    void runsWhatIsStillRegisteredOnce()
    {
        FlushAtExit registry;
        QStringList ran;
        const auto note = [&](const QString &name) { return [&ran, name] { ran << name; }; };
        QObject owner;
        auto store = std::make_unique<QObject>();
        const FlushAtExit::Registration clipboard = registry.add(note(QStringLiteral("clipboard")));
        std::optional<FlushAtExit::Registration> gone = registry.add(note(QStringLiteral("gone")));
        registry.addFor(owner, note(QStringLiteral("owner")));
        registry.addFor(*store, note(QStringLiteral("store")));
        std::optional<FlushAtExit::Registration> endedByAFlush = registry.add(note(QStringLiteral("ended by a flush")));
        FlushAtExit::Registration moved = registry.add(note(QStringLiteral("moved")));
        const FlushAtExit::Registration kept = std::move(moved);
        const FlushAtExit::Registration first = registry.add([&] {
            ran << QStringLiteral("first");
            endedByAFlush.reset();
        });
        gone.reset();
        store.reset();

        QCOMPARE(registry.runAll(), FlushAtExit::Run::flushed);
        QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("moved"), QStringLiteral("owner"),
                                   QStringLiteral("clipboard")}));
        QCOMPARE(registry.runAll(), FlushAtExit::Run::alreadyRun);
        QCOMPARE(ran.size(), 4);
    }

    // An exit() on another thread touches none of the main thread's objects.
    void anotherThreadFlushesNothing()
    {
        FlushAtExit registry;
        int runs = 0;
        const FlushAtExit::Registration registration = registry.add([&] { ++runs; });
        FlushAtExit::Run there = FlushAtExit::Run::flushed;
        std::thread([&] { there = registry.runAll(); }).join();
        QCOMPARE(there, FlushAtExit::Run::otherThread);
        QCOMPARE(runs, 0);
        QCOMPARE(registry.runAll(), FlushAtExit::Run::flushed);
        QCOMPARE(runs, 1);
    }

    // A flush that throws (an allocation that fails while it copies what it writes) is passed over:
    // the flushes after it still run. An exception out of the atexit handler would abort there.
    void aFlushThatThrowsSkipsNoOther_data()
    {
        QTest::addColumn<int>("throwing"); // which of three, in registration order
        QTest::newRow("the newest") << 2;
        QTest::newRow("the middle one") << 1;
        QTest::newRow("the oldest") << 0;
    }
    void aFlushThatThrowsSkipsNoOther()
    {
        QFETCH(int, throwing);
        FlushAtExit registry;
        QList<int> ran;
        std::vector<FlushAtExit::Registration> registrations;
        for (int i = 0; i < 3; ++i) {
            registrations.push_back(registry.add([&ran, i, throwing] {
                if (i == throwing)
                    throw std::bad_alloc();
                ran << i;
            }));
        }
        FlushAtExit::Run run = FlushAtExit::Run::alreadyRun;
        try {
            run = registry.runAll();
        } catch (...) {
            QFAIL("an exception left runAll()");
        }
        QCOMPARE(run, FlushAtExit::Run::flushed);
        QList<int> expected{2, 1, 0};
        expected.removeOne(throwing);
        QCOMPARE(ran, expected);
    }
};

QTEST_GUILESS_MAIN(FlushAtExitTest)
#include "tst_flushatexit.moc"

// The files in stored/ are what an earlier build wrote: settings, notes and the clipboard history
// with its picture. A change that stops reading them breaks users' data, so a new format must keep
// reading them. Never regenerate them to make this test pass.
#include "app/NotchHaptics.h"
#include "app/NotchSettings.h"
#include "app/PanePreferences.h"
#include "clipboard/ClipboardHistoryFile.h"
#include "design/Appearance.h"
#include "fakes/FakeSystemAppearance.h"
#include "fakes/ManualClock.h"
#include "focus/FocusPane.h"
#include "notes/NotesStore.h"
#include "platform/Defaults.h"
#include "usage/UsageRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrenhold;

namespace {

// Each stored file from an earlier build is read through the same classes the program uses, and
// every value is checked against what the file is known to hold. One change then makes the class
// write the whole file back. A fresh reader loads it again to check that nothing stored was lost
// and that no extra files appeared. Fixtures are always copied into a QTemporaryDir first, so a
// write never alters stored/. The stored path is the fixture folder given at build time.
const QString stored = QStringLiteral(TAVRENHOLD_GOLDEN_DIR);

// Returns an empty array when the file is missing or unreadable.
QByteArray fixtureBytes(const QString &relative)
{
    QFile file(stored + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Copies the fixture files named into `dir`, so that reading and writing never touch the originals.
bool copyFixtures(const QTemporaryDir &dir, const QStringList &relatives)
{
    for (const QString &relative : relatives) {
        const QString target = dir.filePath(relative);
        // mkpath creates subfolders such as clipboard-images before a file inside them is written.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        QFile file(target);
        // A write of zero bytes counts as failure, so a missing or empty fixture stops the test
        // instead of leaving an empty copy.
        if (!file.open(QIODevice::WriteOnly) || file.write(fixtureBytes(relative)) <= 0)
            return false;
    }
    return true;
}

// Lists files and folders without . and .. so tests can check that no backup or temporary file was
// left beside the data.
QStringList folderEntries(const QString &path) { return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

// The IDs exactly as written in the fixtures; the record comparisons need them to match.
const QUuid planID{QStringLiteral("A51E230C-DBDD-4F0B-95B1-F9FE0C54B958")};
const QUuid untitledID{QStringLiteral("1B084C8D-4CFC-468F-87CF-A7EBCB7B4D66")};
const QUuid listID{QStringLiteral("3BC81CE6-3835-4F9F-B49D-FE074BAB201A")};
const QUuid imageID{QStringLiteral("3880B400-9673-4BDC-B8F7-F59FE8A0721F")};
// The picture's path relative to the history folder; its file name is imageID, and the test below
// checks that its bytes begin with the PNG signature.
const QString imageFile = QStringLiteral("clipboard-images/3880B400-9673-4BDC-B8F7-F59FE8A0721F.tiff");

// The stored notes, newest first as a load lists them.
std::vector<NoteRecord> storedNotes()
{
    // The texts hold accented and non-Latin letters, an emoji, newlines, a tab, quotes and a
    // backslash, so any change in escaping or encoding shows up as a mismatch; the second note
    // keeps an empty title.
    return {
        {planID, QStringLiteral("Plan"), QStringLiteral("first draft, then edited a day later"), 789393641},
        {untitledID, QString(), QStringLiteral("No title: the first line names it\nsee /home/ana/\"Ordner\" \\ and\ta tab"),
         789300000},
        {listID, QStringLiteral("Einkaufsliste – Köln"), QStringLiteral("Äpfel, Brot\n牛乳 und Ölflasche\n🍎 ×3"), 789299580},
    };
}

// The stored entries in file order; the picture's bytes are those of the fixture's file.
std::vector<ClipboardItem> storedClipboard()
{
    // The image entry has no text, and its bytes are read from the fixture, so the comparison
    // covers the picture's content too.
    return {
        {QUuid(QStringLiteral("86D1FA45-F9F4-4962-8F4F-0B62C3A1EBD3")), ClipboardItem::Kind::text,
         QStringLiteral("Grüße aus Zürich → 東京"), std::nullopt, QStringLiteral("Firefox"), false, 789393610.75},
        {QUuid(QStringLiteral("3DFF90BD-B164-4551-9C30-6A35A7B3B7F8")), ClipboardItem::Kind::text,
         QStringLiteral("ssh ana@build-host -p 2222"), std::nullopt, std::nullopt, true, 789307240.5},
        {imageID, ClipboardItem::Kind::image, std::nullopt, fixtureBytes(imageFile), QStringLiteral("GIMP"), false, 789393636},
    };
}

// Every value the settings file holds, through the readers the program uses at start.
void checkSettings(platform::Defaults &defaults)
{
    // An empty movedAsidePath is required: the settings file must have been taken as it is, not
    // set aside.
    QVERIFY(defaults.movedAsidePath().isEmpty());

    PanePreferences panes(defaults);
    const std::vector<PaneID> order{PaneID::notes,     PaneID::usage, PaneID::music,
                                    PaneID::clipboard, PaneID::drop,  PaneID::focus};
    QCOMPARE(panes.order(), order);
    QCOMPARE(panes.hidden(), PaneSet{PaneID::drop});
    QCOMPARE(defaults.string(QStringLiteral("shell.focusedPane")), rawValue(PaneID::notes));

    NotchSettings settings(defaults);
    QCOMPARE(settings.expandedWidth(), 560.0);
    QCOMPARE(settings.proximityRadius(), 40.0);
    QCOMPARE(settings.collapsedWidth(), CollapsedWidth::notch);
    QCOMPARE(settings.collapsedHeight(), CollapsedHeight::standard);
    QCOMPARE(settings.showCollapsedProgress(), true);
    QCOMPARE(settings.screen(), NotchScreen::cursor);
    QCOMPARE(NotchHaptics::isEnabled(defaults), false);
    QCOMPARE(defaults.boolean(QStringLiteral("launchAtLogin.configured")), true);

    test::FakeSystemAppearance system;
    Appearance appearance(defaults, system);
    QCOMPARE(appearance.material(), MaterialMode::gradient);
    QCOMPARE(appearance.theme(), ThemeMode::dark);

    UsageRecords usage(defaults);
    const QMap<UsageVendor, UsageConnection> connections{
        {UsageVendor::openai, {UsageVendor::openai, UsageAuthState::disconnected}},
        {UsageVendor::anthropic, {UsageVendor::anthropic, UsageAuthState::connected}},
        {UsageVendor::cursor, {UsageVendor::cursor, UsageAuthState::connected}}};
    QCOMPARE(usage.connections(), connections);
    QCOMPARE(usage.period(), UsagePeriod::week);
    QCOMPARE(usage.selectedVendor(), std::optional(UsageVendor::anthropic));

    // The timer's record as stored: a short break paused with 7 minutes left.
    const auto data = defaults.data(FocusPane::defaultsKey);
    QVERIFY(data);
    // Decoding must succeed on the bytes stored under FocusPane::defaultsKey before any field is
    // compared.
    const auto decoded = decodePomodoro(*data);
    QVERIFY(decoded);
    const PomodoroState &timer = decoded.value();
    QCOMPARE(timer.settings, (FocusSettings{50, 10, 20, 3}));
    QCOMPARE(timer.phase, FocusPhase::shortBreak);
    QVERIFY(std::holds_alternative<FocusPaused>(timer.run));
    QCOMPARE(std::get<FocusPaused>(timer.run).remaining, 420.0);
    QCOMPARE(timer.roundsToday, 1);
    QCOMPARE(timer.roundsDay, std::optional(789264000.0));
    QCOMPARE(timer.runDuration, std::optional(600.0));
    // The pane takes it at start, on any later day, without setting it aside.
    test::ManualClock clock;
    // The ManualClock is never advanced here, and the pane must keep both the stored settings and
    // the paused run.
    FocusPane focus(defaults, clock);
    QVERIFY(focus.setAsidePath().isEmpty());
    QCOMPARE(focus.state().settings, timer.settings);
    QCOMPARE(focus.state().run, timer.run);
}

} // namespace

class GoldenFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The inner scope destroys the first Defaults before the reread, so the second reader sees
    // only what reached the file. The early return keeps a failed first check from being reported
    // a second time by the reread.
    void settingsAreReadAndKeptThroughAWrite()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(copyFixtures(dir, {QStringLiteral("defaults.json")}));
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            platform::Defaults defaults(path);
            checkSettings(defaults);
            if (QTest::currentTestFailed())
                return;
            // Any change writes the whole file again.
            defaults.set(QStringLiteral("golden.rewrite"), 1);
            QVERIFY(defaults.lastWriteSucceeded());
        }
        platform::Defaults again(path);
        checkSettings(again);
        QCOMPARE(again.doubleValue(QStringLiteral("golden.rewrite")), std::optional(1.0));
        // Only defaults.json may remain, so a write must leave no temporary or backup file beside
        // it.
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("defaults.json")});
    }

    void notesAreReadAndKeptThroughAWrite()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(copyFixtures(dir, {QStringLiteral("notes.json")}));
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        test::ManualClock clock;
        {
            NotesStore store(path, clock, NotesStore::Loading::atOnce);
            QVERIFY(store.setAsidePath().isEmpty());
            QVERIFY(store.writesFile());
            QCOMPARE(store.notes(), storedNotes());
            // A new note writes the whole list again.
            store.create();
            store.setDraftTitle(QStringLiteral("new"));
            store.save();
            // flush makes the pending write happen before the store is destroyed, and an empty
            // notice is required after it.
            store.flush();
            QCOMPARE(store.notice(), QString());
        }
        NotesStore again(path, clock, NotesStore::Loading::atOnce);
        QVERIFY(again.setAsidePath().isEmpty());
        // The three stored notes plus the new one. Dropping the one titled new must leave the
        // stored three, with their content and order unchanged.
        QCOMPARE(again.count(), 4);
        std::vector<NoteRecord> kept;
        for (const NoteRecord &note : again.notes()) {
            if (note.title != QStringLiteral("new"))
                kept.push_back(note);
        }
        QCOMPARE(kept, storedNotes());
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("notes.json")});
    }

    void clipboardHistoryIsReadAndKeptThroughAWrite_data()
    {
        QTest::addColumn<ClipboardHistoryStore::Images>("images");
        QTest::newRow("pictures read at load") << ClipboardHistoryStore::Images::read;
        QTest::newRow("pictures read when wanted") << ClipboardHistoryStore::Images::later;
    }

    // Runs once for each Images mode, and both modes must give the same list once the picture is
    // filled in.
    void clipboardHistoryIsReadAndKeptThroughAWrite()
    {
        QFETCH(ClipboardHistoryStore::Images, images);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(copyFixtures(dir, {QStringLiteral("clipboard-history.json"), imageFile}));
        const QByteArray png = fixtureBytes(imageFile);
        QVERIFY(png.startsWith("\x89PNG"));
        const std::vector<ClipboardItem> expected = storedClipboard();

        ClipboardHistoryStore store(dir.path());
        std::vector<ClipboardItem> items = store.load(images);
        QVERIFY(store.isWritable());
        QVERIFY(store.historySetAside().isEmpty());
        QVERIFY(store.imagesSetAside().isEmpty());
        QCOMPARE(store.imageBytes(imageID), std::optional(png));
        QCOMPARE(items.size(), expected.size());
        // With Images::later the load leaves the picture out; it is filled in from imageBytes so
        // the whole list can be compared in one step.
        if (images == ClipboardHistoryStore::Images::later) {
            QCOMPARE(items[2].imageData, std::nullopt);
            items[2].imageData = *store.imageBytes(imageID);
        }
        QCOMPARE(items, expected);

        // persist writes the full history back, and the second store reads it with pictures, so
        // the image file's round trip is checked as well.
        QVERIFY(store.persist(items));
        ClipboardHistoryStore again(dir.path());
        QCOMPARE(again.load(ClipboardHistoryStore::Images::read), expected);
        QVERIFY(again.historySetAside().isEmpty());
        // Only the history file and the picture folder may remain, and the folder only the one
        // picture.
        QCOMPARE(folderEntries(dir.path()),
                 (QStringList{QStringLiteral("clipboard-history.json"), QStringLiteral("clipboard-images")}));
        QCOMPARE(folderEntries(again.imagesPath()), QStringList{QFileInfo(imageFile).fileName()});
    }
};

// No GUI application is created, since nothing in these tests is drawn.
QTEST_GUILESS_MAIN(GoldenFiles)
#include "tst_goldenfiles.moc"

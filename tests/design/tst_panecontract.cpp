/*
 * Checks the pane contract: each PaneID maps to and from its raw string, only exact spellings are
 * accepted, and the titles and symbols are pinned. It also checks that IdleItem, IdleSignal and
 * IdleComposition compare by value, field by field. Each `_data` slot feeds rows to the slot of
 * the same name through QFETCH, and each equality row is checked in both orders.
 */
#include "design/NotchPane.h"

#include <QTest>

using namespace tavrenhold;

// Registers IdleItem with the meta-type system so it can be a QTest column and be read back by
// QFETCH.
Q_DECLARE_METATYPE(tavrenhold::IdleItem)

namespace {
// Dereferences make's result straight away, so every id and byte pair used below must produce an
// image.
NotchImage image(const char *id, const char *bytes) { return *NotchImage::make(QString::fromLatin1(id), QByteArray(bytes)); }
// A fixed UTC instant, so spans built from it compare the same on any machine and in any time
// zone.
const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
} // namespace

class PaneContractTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: no pane
        QTest::newRow("clipboard") << "clipboard" << int(PaneID::clipboard);
        QTest::newRow("focus") << "focus" << int(PaneID::focus);
        // Matching is case-sensitive and does not trim: "Music" and " music" fail although "music"
        // is a raw value.
        QTest::newRow("capital") << "Music" << -1;
        QTest::newRow("leading blank") << " music" << -1;
        QTest::newRow("empty") << "" << -1;
        // A display title is not a raw value, so it maps to no pane.
        QTest::newRow("title is not raw") << "AI Usage" << -1;
    }
    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto pane = tavrenhold::paneFromRaw(raw);
        // Presence must agree with the sign of expected; the value is compared only when a pane
        // came back.
        QCOMPARE(pane.has_value(), expected >= 0);
        if (pane)
            QCOMPARE(int(*pane), expected);
    }

    void tableRoundTrips()
    {
        // Listed in the order of allPanes; the size check runs first so that indexing both lists
        // by i stays in range.
        const QStringList raws{"usage", "music", "clipboard", "notes", "drop", "focus"};
        QCOMPARE(int(allPanes.size()), raws.size());
        for (int i = 0; i < raws.size(); ++i) {
            QCOMPARE(rawValue(allPanes[i]), raws[i]);
            // Comparing against an optional makes a missing result fail as well as a wrong one.
            QCOMPARE(tavrenhold::paneFromRaw(raws[i]), std::optional(allPanes[i]));
        }
        QCOMPARE(title(PaneID::usage), QStringLiteral("AI Usage"));
        QCOMPARE(symbol(PaneID::drop), QStringLiteral("square.stack.3d.up"));
        QCOMPARE(symbol(PaneID::usage), QStringLiteral("gauge.with.dots.needle.67percent"));
    }

    void itemEquality_data()
    {
        QTest::addColumn<IdleItem>("a");
        QTest::addColumn<IdleItem>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("absent artwork") << IdleItem(IdleArtwork{}) << IdleItem(IdleArtwork{}) << true;
        QTest::newRow("absent vs image") << IdleItem(IdleArtwork{}) << IdleItem(IdleArtwork{image("a", "x")}) << false;
        // A matching id is not enough: images with different bytes are unequal.
        QTest::newRow("same id other bytes")
            << IdleItem(IdleArtwork{image("a", "x")}) << IdleItem(IdleArtwork{image("a", "y")}) << false;
        QTest::newRow("same image") << IdleItem(IdleArtwork{image("a", "x")}) << IdleItem(IdleArtwork{image("a", "x")})
                                    << true;
        // Same fraction and label, but an absent span differs from a present one.
        QTest::newRow("ring span absent vs present")
            << IdleItem(IdleRing{0.5, "4:00", std::nullopt}) << IdleItem(IdleRing{0.5, "4:00", TimeSpan{t0, t0.addSecs(1500)}})
            << false;
        QTest::newRow("ring equal spans") << IdleItem(IdleRing{0.5, "4:00", TimeSpan{t0, t0.addSecs(60)}})
                                          << IdleItem(IdleRing{0.5, "4:00", TimeSpan{t0, t0.addSecs(60)}}) << true;
        QTest::newRow("waveform lengths") << IdleItem(IdleWaveform{{0.1f, 0.2f}}) << IdleItem(IdleWaveform{{0.1f}}) << false;
        // Float == treats 0.0 and -0.0 as equal, and this row requires the waveform comparison to
        // do the same.
        QTest::newRow("waveform zero signs") << IdleItem(IdleWaveform{{0.0f}}) << IdleItem(IdleWaveform{{-0.0f}}) << true;
        // Different alternatives are unequal even when they carry the same symbol name.
        QTest::newRow("glyph vs badge") << IdleItem(IdleGlyph{"timer"}) << IdleItem(IdleBadge{"timer", ""}) << false;
        QTest::newRow("badge text") << IdleItem(IdleBadge{"s", "2"}) << IdleItem(IdleBadge{"s", "3"}) << false;
    }
    void itemEquality()
    {
        QFETCH(IdleItem, a);
        QFETCH(IdleItem, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Checked in both orders so that a one-sided operator== fails.
        QCOMPARE(b == a, equal);
    }

    void signalsAndComposition()
    {
        // A default-built signal must equal the inactive constant.
        QVERIFY(IdleSignal::inactive == IdleSignal{});
        IdleSignal usage{false, 24, std::nullopt, IdleGlyph{symbol(PaneID::usage)}, std::nullopt, std::nullopt, 0};
        QVERIFY(usage != IdleSignal::inactive);
        IdleSignal withProgress = IdleSignal::inactive;
        withProgress.progress = 0.0;
        QVERIFY(withProgress != IdleSignal::inactive); // an absent optional equals only an absent one

        IdleComposition c;
        // A rotor entry alone does not make a leading item; only setting pinned does.
        QVERIFY(!c.hasLeading());
        c.rotor.push_back({PaneID::music, IdleWaveform{{0.2f}}});
        QVERIFY(!c.hasLeading());
        c.pinned = IdleEntry{PaneID::focus, IdleRing{0.1, "1:00", std::nullopt}};
        QVERIFY(c.hasLeading());
        // Changing only progressPane on a copy shows that this field takes part in equality.
        IdleComposition d = c;
        QVERIFY(c == d);
        d.progressPane = PaneID::music;
        QVERIFY(c != d);
    }
};

// Runs without a GUI application, because nothing here draws or measures.
QTEST_GUILESS_MAIN(PaneContractTest)
#include "tst_panecontract.moc"

// labels: unit
#include "ShellFixture.h"

#include <QJsonArray>
#include <QTest>

#include <map>

using namespace tavrenhold;
using namespace tavrenhold::test;

using Offers = std::map<QString, IdleSignal>;
// Registers the map alias with Qt's meta-type system so the data table can hold it in a column;
// the std::map keeps its keys in name order, so offers reach the panes alphabetically rather than
// in the model's pane order.
Q_DECLARE_METATYPE(Offers)

namespace {

// A short text for an item, so that a failing row shows what differs.
QString describe(const IdleItem &item)
{
    // std::visit calls the lambda for whichever alternative the item holds; the last branch
    // handles every type not matched above, reading its symbol.
    return std::visit(
        [](const auto &i) -> QString {
            using T = std::decay_t<decltype(i)>;
            // if constexpr drops the branches that don't match, so each one can read fields that
            // only its own type has.
            if constexpr (std::is_same_v<T, IdleArtwork>)
                return QStringLiteral("artwork(%1)").arg(i.image ? i.image->id : QStringLiteral("none"));
            else if constexpr (std::is_same_v<T, IdleWaveform>)
                return QStringLiteral("waveform(%1)").arg(i.levels.size());
            else if constexpr (std::is_same_v<T, IdleRing>)
                return QStringLiteral("ring(%1)").arg(i.label);
            else if constexpr (std::is_same_v<T, IdleBadge>)
                return QStringLiteral("badge(%1 %2)").arg(i.symbol, i.text);
            else
                return QStringLiteral("glyph(%1)").arg(i.symbol);
        },
        item);
}

// An empty entry prints "-"; otherwise it prints the pane's raw name and the item, for example
// "notes:glyph(pencil.and.scribble)".
QString describe(const std::optional<IdleEntry> &entry)
{
    return entry ? rawValue(entry->pane) + QLatin1Char(':') + describe(entry->item) : QStringLiteral("-");
}

// "pinned | identity | rotor entries | progress@pane".
QString describe(const IdleComposition &c)
{
    // Each rotor entry is wrapped in an optional so the entry formatter can be reused. An empty
    // rotor joins to an empty string, which is why the expected rows read "|  |" with two spaces.
    QStringList rotor;
    for (const IdleEntry &e : c.rotor)
        rotor.append(describe(std::optional(e)));
    // progressPane is dereferenced only when progress is set, so the composition must set both
    // together; 0.25 from music prints "0.25@music".
    const QString progress =
        c.progress ? QString::number(*c.progress) + QLatin1Char('@') + rawValue(*c.progressPane) : QStringLiteral("-");
    return QStringList{describe(c.pinned), describe(c.identity), rotor.join(u','), progress}.join(QStringLiteral(" | "));
}

// Two levels print as "waveform(2)". One shared value lets several rows offer a waveform equal to
// music's own.
const IdleWaveform kWave{{0.2f, 0.7f}};
const IdleArtwork kArt{NotchImage{QStringLiteral("t1"), QByteArray("jpeg")}};

// The signals the real panes give.
IdleSignal music() { return IdleSignal{true, 100, std::nullopt, IdleItem(kArt), IdleItem(kWave), 0.25, 0}; }
IdleSignal focusRing()
{
    return IdleSignal{true, 90, IdleItem(IdleRing{0.5, QStringLiteral("12:30"), std::nullopt}), {}, {}, {}, 0};
}
// live defaults to true; a row passes false to show that a pane's identity still comes through
// when it is not live.
IdleSignal glyph(const QString &symbol, bool live = true)
{
    return IdleSignal{live, 0, {}, IdleItem(IdleGlyph{symbol}), {}, {}, 0};
}
// Takes the signal by value, so the helpers' results are changed only in this copy, never at the
// source.
IdleSignal with(IdleSignal s, auto &&change)
{
    change(s);
    return s;
}

} // namespace

// Each row builds a model from stored settings and per-pane idle signals, then compares the
// composition's describe() string.
class CompositionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { isolateUserFolders(); }

    void composition_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<Offers>("offers");
        QTest::addColumn<QString>("expected");

        // With no offers, all four fields come out empty: no pinned item, no identity, no rotor,
        // no progress.
        QTest::newRow("nothing live") << "notes" << QStringList{} << Offers{} << "- | - |  | -";
        QTest::newRow("usage focused, nothing connected")
            << "usage" << QStringList{} << Offers{{"usage", glyph("gauge.with.dots.needle.67percent", false)}}
            << "- | usage:glyph(gauge.with.dots.needle.67percent) |  | -";
        QTest::newRow("music focused and playing, timer running")
            << "music" << QStringList{} << Offers{{"music", music()}, {"focus", focusRing()}}
            << "focus:ring(12:30) | music:artwork(t1) | music:waveform(2) | 0.25@music";
        QTest::newRow("notes focused while music plays")
            << "notes" << QStringList{} << Offers{{"music", music()}, {"notes", glyph("pencil.and.scribble")}}
            << "- | notes:glyph(pencil.and.scribble) | music:waveform(2) | 0.25@music";
        // usage and notes both offer identities, but clipboard is focused, so neither shows.
        QTest::newRow("only the focused pane's identity")
            << "clipboard" << QStringList{}
            << Offers{{"usage", glyph("gauge.with.dots.needle.67percent")}, {"notes", glyph("pencil.and.scribble")}}
            << "- | - |  | -";
        QTest::newRow("hidden panes still take part")
            << "notes" << QStringList{"music", "focus"}
            << Offers{{"music", music()}, {"focus", focusRing()}, {"notes", glyph("pencil.and.scribble")}}
            << "focus:ring(12:30) | notes:glyph(pencil.and.scribble) | music:waveform(2) | 0.25@music";
        // Both panes offer a pinned item, and the row expects usage's. usage must therefore come
        // before focus in the model's pane order.
        QTest::newRow("first pinned in pane order")
            << "notes" << QStringList{}
            << Offers{{"focus", focusRing()},
                      {"usage", with(glyph("x"), [](IdleSignal &s) { s.pinnedLeading = IdleGlyph{"first"}; })}}
            << "usage:glyph(first) | - |  | -";
        QTest::newRow("pinned from the focused pane hides its identity")
            << "drop" << QStringList{}
            << Offers{{"drop", with(glyph("square.stack.3d.up"), [](IdleSignal &s) { s.pinnedLeading = IdleGlyph{"pin"}; })}}
            << "drop:glyph(pin) | - |  | -";
        QTest::newRow("pinned equal to identity shows once")
            << "usage" << QStringList{}
            << Offers{{"usage", glyph("timer")},
                      {"focus", with(IdleSignal{}, [](IdleSignal &s) { s.pinnedLeading = IdleGlyph{"timer"}; })}}
            << "focus:glyph(timer) | - |  | -";
        QTest::newRow("non-focused rotating item that is no waveform")
            << "notes" << QStringList{}
            << Offers{{"clipboard", with(IdleSignal{}, [](IdleSignal &s) { s.rotating = IdleGlyph{"doc.on.clipboard"}; })},
                      {"notes", with(IdleSignal{}, [](IdleSignal &s) { s.rotating = IdleGlyph{"pencil.and.scribble"}; })}}
            << "- | - | notes:glyph(pencil.and.scribble) | -";
        QTest::newRow("focused rotating item equal to another's waveform")
            << "notes" << QStringList{}
            << Offers{{"music", music()}, {"notes", with(IdleSignal{}, [](IdleSignal &s) { s.rotating = kWave; })}}
            << "- | - | notes:waveform(2) | 0.25@music";
        QTest::newRow("waveform equal to the identity")
            << "clipboard" << QStringList{}
            << Offers{{"music", music()}, {"clipboard", with(IdleSignal{}, [](IdleSignal &s) { s.identity = kWave; })}}
            << "- | clipboard:waveform(2) |  | 0.25@music";
        // drop is set first because std::map sorts it first, yet music's waveform comes first in
        // the rotor. The rotor follows the model's pane order, not the order the offers arrive in.
        QTest::newRow("waveforms of several panes in pane order")
            << "focus" << QStringList{}
            << Offers{{"drop", with(IdleSignal{}, [](IdleSignal &s) { s.rotating = IdleWaveform{{0.1f}}; })},
                      {"music", music()}}
            << "- | - | music:waveform(2),drop:waveform(1) | 0.25@music";
        QTest::newRow("the focused pane's progress first")
            << "usage" << QStringList{}
            << Offers{{"music", music()}, {"usage", with(glyph("g"), [](IdleSignal &s) { s.progress = 0.75; })}}
            << "- | usage:glyph(g) | music:waveform(2) | 0.75@usage";
        // A progress value with no music pane live yields no progress at all.
        QTest::newRow("no progress without music")
            << "usage" << QStringList{} << Offers{{"drop", with(IdleSignal{}, [](IdleSignal &s) { s.progress = 0.5; })}}
            << "- | - |  | -";
    }
    void composition()
    {
        QFETCH(QString, focused);
        QFETCH(QStringList, hidden);
        QFETCH(Offers, offers);
        QFETCH(QString, expected);

        // Focus and hidden panes go into the stored settings before the environment is built, so
        // the model reads them when it is made.
        QJsonObject stored;
        stored.insert(NotchShellModel::focusedPaneKey, focused);
        stored.insert(QStringLiteral("shell.hiddenPanes"), QJsonArray::fromStringList(hidden));
        ShellEnv env(stored);
        env.addAllPanes();
        // Signals are set before make(), so the first composition already includes them.
        for (const auto &[pane, signal] : offers)
            env.paneNamed(pane)->setIdle(signal);
        auto model = env.make();

        // Checked before the composition, so a wrong focus restore shows up as its own failure.
        QCOMPARE(model->focusedName(), focused);
        QCOMPARE(describe(model->composition()), expected);
    }

    // The QML values follow the C++ composition: the rotor index clamps into the rotor, and the
    // travelling waveform is the shown entry's, else the first waveform.
    void shownRotorEntries()
    {
        ShellEnv env(QJsonObject{{NotchShellModel::focusedPaneKey, "notes"}});
        env.addAllPanes();
        env.paneNamed("notes")->setIdle(with(IdleSignal{}, [](IdleSignal &s) { s.rotating = IdleGlyph{"pencil"}; }));
        env.paneNamed("music")->setIdle(music());
        auto model = env.make();
        // Two entries: notes' glyph and music's waveform.
        QCOMPARE(model->rotorEntries().size(), 2);
        QCOMPARE(model->shownRotorIndex(), 0);
        QCOMPARE(model->travelLevels().size(), 2); // the glyph shows; the waveform still travels

        // Each 3400 ms advance steps the rotor once, so four steps take the index from 0 to 4. The
        // shown index clamps it into the two entries, giving 1.
        model->runRotor(5);
        for (int i = 0; i < 4; ++i)
            env.clock.advance(std::chrono::milliseconds(3400));
        QCOMPARE(model->rotorIndex(), 4);
        QCOMPARE(model->shownRotorIndex(), 1);
        model->cancelRotor();
    }
};

// Builds the test without a GUI application, since only the model and its clock are used.
QTEST_GUILESS_MAIN(CompositionTest)
#include "tst_composition.moc"

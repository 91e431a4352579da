// labels: unit
#include "ShellFixture.h"

#include <QJsonArray>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using namespace tavrenhold;
using namespace tavrenhold::test;

namespace {

// Builds the stored settings a ShellEnv starts from. Each key is written only when its argument is
// non-empty, so a call with an empty name stores no focus key at all, and creation must then pick
// the first visible pane, as the "first visible in user order" row expects.
QJsonObject storedFocus(const QString &name, const QStringList &hidden = {}, const QStringList &order = {})
{
    QJsonObject o;
    if (!name.isEmpty())
        o.insert(NotchShellModel::focusedPaneKey, name);
    if (!hidden.isEmpty())
        o.insert(QStringLiteral("shell.hiddenPanes"), QJsonArray::fromStringList(hidden));
    if (!order.isEmpty())
        o.insert(QStringLiteral("shell.paneOrder"), QJsonArray::fromStringList(order));
    return o;
}

// Runs one step of a script against the model: "expand", "idle", "proximity", "land:<pane>",
// "hide:<pane>" and "show:<pane>" (the settings change, then the shell re-reads them), and
// "move:<from>:<to>" (rows of the Panes settings).
void run(ShellEnv &env, NotchShellModel &model, const QString &step)
{
    // QStringList::value returns an empty string past the end, so a verb written without its
    // argument passes an empty name on instead of reading out of range.
    const QStringList parts = step.split(u':');
    const QString verb = parts.value(0);
    if (verb == QLatin1String("expand"))
        model.setPhase(NotchPhase::expanded);
    else if (verb == QLatin1String("idle"))
        model.setPhase(NotchPhase::idle);
    else if (verb == QLatin1String("proximity"))
        model.setPhase(NotchPhase::proximity);
    else if (verb == QLatin1String("land"))
        model.land(parts.value(1));
    else if (verb == QLatin1String("hide") || verb == QLatin1String("show")) {
        // "show" makes the pane visible and "hide" hides it. syncPanePreferences follows at once
        // because the step stands for a settings change that the shell has then re-read.
        env.preferences->setVisible(parts.value(1), verb == QLatin1String("show"));
        model.syncPanePreferences();
    } else if (verb == QLatin1String("move")) {
        // The braced first argument holds the source row and the second is the destination. In the
        // default order, "move:2:0" takes clipboard (row 2) to the top.
        env.preferences->move({parts.value(1).toInt()}, parts.value(2).toInt());
        model.syncPanePreferences();
    } else {
        // A misspelled verb fails the test instead of passing silently as a step that did nothing.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// A live signal that fills only the identity slot: no priority, rotating item, progress or pin.
// With Music focused it gives the 246-wide collapsed surface of the "identity only" row.
IdleSignal glyphSignal(const QString &symbol)
{
    IdleSignal s;
    s.isLive = true;
    s.identity = IdleGlyph{symbol};
    return s;
}

// The baseline playing track: priority 100, artwork with image id "track", a two-bar waveform
// {0.2, 0.4} and progress 0.5. Each "signal" step starts from a copy of it and changes one field,
// so a row tests exactly that field.
IdleSignal fullMusic()
{
    IdleSignal s;
    s.isLive = true;
    s.priority = 100;
    s.identity = IdleArtwork{NotchImage{QStringLiteral("track"), QByteArray("png")}};
    s.rotating = IdleWaveform{{0.2f, 0.4f}};
    s.progress = 0.5;
    return s;
}

// A pinned ring at 0.25 with label "18:45" and priority 90. viewValues reads that label back
// through pinnedEntry.
IdleSignal runningFocus()
{
    IdleSignal s;
    s.isLive = true;
    s.priority = 90;
    s.pinnedLeading = IdleRing{0.25, QStringLiteral("18:45"), std::nullopt};
    return s;
}

// The value a view sees of a property: what it reads, and for an entry with a picture also the
// picture's bytes, which a view fetches by the entry's imageId.
QVariant seenValue(const NotchShellModel &model, const QMetaProperty &property)
{
    // Reads the property exactly as a view would through the meta-object.
    QVariant value = property.read(&model);
    // Only maps can name a picture, so every other value is compared as read.
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    QVariantMap map = value.toMap();
    const QString id = map.value(QStringLiteral("imageId")).toString();
    // An entry with no imageId, or whose id the model cannot resolve, is left without bytes. New
    // bytes under an unchanged id still change the seen value, which the "new bytes, same artwork"
    // row needs so that identity must notify.
    if (const auto image = id.isEmpty() ? std::nullopt : model.artworkImage(id))
        map.insert(QStringLiteral("bytes"), image->bytes);
    return map;
}

// The properties a view can watch: every one with a notification.
QList<QMetaProperty> watchedProperties()
{
    // Starting at propertyOffset skips the properties inherited from QObject, so only
    // NotchShellModel's own properties count.
    QList<QMetaProperty> properties;
    const QMetaObject &meta = NotchShellModel::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        // Properties without a notify signal cannot be watched by a view, so they are left out of
        // the check.
        if (meta.property(i).hasNotifySignal())
            properties.append(meta.property(i));
    }
    return properties;
}

// A live three-bar waveform at one level. On Drop it gives the scene a second rotor entry so the
// rotor turns, and on Notes the "wave" kind adds a third.
IdleSignal meterOf(float level)
{
    IdleSignal s;
    s.isLive = true;
    s.rotating = IdleWaveform{{level, level, level}};
    return s;
}

// One change to the model or to what it follows: a phase, a landing, a pane's idle signal or
// height, a setting, the desktop, the notch's size, full screen, the pane preferences, a pane going
// away, or time passing (the rotor's dwell, the pulse's hold).
void change(ShellEnv &env, NotchShellModel &model, const QString &step)
{
    const QStringList parts = step.split(u':');
    const QString verb = parts.value(0);
    // arg is a pane name for signal, height and remove, and a value for the settings and geometry
    // verbs.
    const QString arg = parts.value(1);
    if (verb == QLatin1String("signal")) {
        // A kind not matched below, such as "same", leaves next equal to fullMusic(). Sending it
        // again must then notify nothing.
        IdleSignal next = fullMusic();
        const QString kind = parts.value(2);
        if (kind == QLatin1String("meter"))
            next.rotating = IdleWaveform{{0.7f, 0.1f, 0.9f}};
        else if (kind == QLatin1String("silent"))
            next.rotating = IdleWaveform{{0.0f, 0.05f}};
        else if (kind == QLatin1String("progress"))
            next.progress = 0.75;
        else if (kind == QLatin1String("artwork"))
            next.identity = IdleArtwork{NotchImage{QStringLiteral("next"), QByteArray("png")}};
        else if (kind == QLatin1String("bytes"))
            next.identity = IdleArtwork{NotchImage{QStringLiteral("track"), QByteArray("jpeg")}};
        else if (kind == QLatin1String("glyph"))
            next = glyphSignal(QStringLiteral("music.note"));
        else if (kind == QLatin1String("ring"))
            next = runningFocus();
        else if (kind == QLatin1String("wave"))
            next = meterOf(0.3f);
        else if (kind == QLatin1String("pulse"))
            next = IdleSignal{.pulse = 5};
        else if (kind == QLatin1String("none"))
            next = IdleSignal::inactive;
        env.paneNamed(arg)->setIdle(next);
    } else if (verb == QLatin1String("height")) {
        env.paneNamed(arg)->setHeight(parts.value(2).toDouble());
    } else if (verb == QLatin1String("collapsedWidth")) {
        // Any argument other than "notch" selects the compact width. The same holds for the height
        // below, with "standard" as the fallback.
        env.settings->setCollapsedWidth(arg == QLatin1String("notch") ? CollapsedWidth::notch : CollapsedWidth::compact);
    } else if (verb == QLatin1String("collapsedHeight")) {
        env.settings->setCollapsedHeight(arg == QLatin1String("notch") ? CollapsedHeight::notch : CollapsedHeight::standard);
    } else if (verb == QLatin1String("progressLine")) {
        env.settings->setShowCollapsedProgress(arg == QLatin1String("on"));
    } else if (verb == QLatin1String("expandedWidth")) {
        env.settings->setExpandedWidth(arg.toDouble());
    } else if (verb == QLatin1String("reduceMotion")) {
        env.appearance.setReduceMotion(arg == QLatin1String("on"));
    } else if (verb == QLatin1String("geometry")) {
        // The notch's hardware width and height, in that order, as the "notch size" rows give
        // them.
        model.setGeometry(ShellEnv::geometry(arg.toDouble(), parts.value(2).toDouble()));
    } else if (verb == QLatin1String("fullScreen")) {
        // The full-screen state reaches the model as setHidesCollapsed. viewValues shows it zeroes
        // the collapsed surface's opacity only.
        model.setHidesCollapsed(arg == QLatin1String("on"));
    } else if (verb == QLatin1String("advance")) {
        // Moves the fixture's clock forward, which runs whatever was sleeping until then: the
        // rotor's 3400 ms dwell or the pulse's 220 ms hold.
        env.clock.advance(std::chrono::milliseconds(arg.toInt()));
    } else if (verb == QLatin1String("remove")) {
        // Drops the pane with this raw id from the fixture's list of panes.
        std::erase_if(env.panes, [&arg](const auto &pane) { return rawValue(pane->id()) == arg; });
        // Delivers the events posted by the removal, so the model has reacted before the step ends
        // and before values are compared.
        QCoreApplication::sendPostedEvents();
    } else {
        // Every other verb goes to run(), so phases, landing, hide/show and move work in change
        // scripts too.
        run(env, model, step);
    }
}

} // namespace

// Each test function builds its own ShellEnv, so no state passes from one test to the next. Each
// _data function supplies the rows for the test of the same name.
class ShellModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls initTestCase once, before the first test function.
    void initTestCase() { isolateUserFolders(); }

    // The focused pane comes from "shell.focusedPane" when that names a visible pane; otherwise the
    // first visible one. Creation writes nothing and activates nothing.
    void creation_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("order");

        // The default order of all six panes, used whenever nothing is hidden or reordered.
        const QStringList all{"usage", "music", "clipboard", "notes", "drop", "focus"};
        QTest::newRow("nothing stored") << QJsonObject() << "usage" << all;
        QTest::newRow("stored visible pane") << storedFocus("notes") << "notes" << all;
        // Focus is stored but hidden, so focus falls to the first visible pane and Focus drops out
        // of the order.
        QTest::newRow("stored pane hidden")
            << storedFocus("focus", {"focus"}) << "usage" << QStringList{"usage", "music", "clipboard", "notes", "drop"};
        // "Music" differs from "music" only in case, and the expected fallback to usage shows that
        // names match exactly.
        QTest::newRow("unknown name") << storedFocus("Music") << "usage" << all;
        // No focus key, Drop hidden, and a user order led by Drop: the first visible pane is then
        // clipboard.
        QTest::newRow("first visible in user order")
            << storedFocus("", {"drop"}, {"drop", "clipboard", "usage", "music", "notes", "focus"}) << "clipboard"
            << QStringList{"clipboard", "usage", "music", "notes", "focus"};
    }
    void creation()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, focused);
        QFETCH(QStringList, order);

        ShellEnv env(stored);
        env.addAllPanes();
        // Captured before creation so the comparison below can prove creation wrote nothing.
        const QString before = env.storedText(NotchShellModel::focusedPaneKey);
        auto model = env.make();

        QCOMPARE(model->focusedName(), focused);
        QCOMPARE(model->landedName(), focused);
        QCOMPARE(model->orderNames(), order);
        QCOMPARE(env.storedText(NotchShellModel::focusedPaneKey), before);
        // No activate or deactivate entry: creation touches no pane.
        QVERIFY(env.log.isEmpty());
        QCOMPARE(model->phase(), NotchPhase::idle);
    }

    // The phase table and landing: a pane is deactivated before the next is activated, never
    // activated twice in a row, and only while expanded.
    void activation_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("log");
        // landed is the pane landed after the script. stored is what storedText reports for the
        // focus key; rows that never land elsewhere expect "-".
        QTest::addColumn<QString>("landed");
        QTest::addColumn<QString>("stored");

        QTest::newRow("expand") << QStringList{"expand"} << QStringList{"activate:usage"} << "usage"
                                << "-";
        // A second expand in the same phase must not activate again.
        QTest::newRow("expand twice") << QStringList{"expand", "expand"} << QStringList{"activate:usage"} << "usage"
                                      << "-";
        QTest::newRow("collapse") << QStringList{"expand", "idle"} << QStringList{"activate:usage", "deactivate:usage"}
                                  << "usage"
                                  << "-";
        QTest::newRow("expanded to proximity")
            << QStringList{"expand", "proximity"} << QStringList{"activate:usage", "deactivate:usage"} << "usage"
            << "-";
        // Outside the expanded phase no pane is activated or deactivated.
        QTest::newRow("idle and proximity touch no pane")
            << QStringList{"proximity", "idle", "proximity"} << QStringList{} << "usage"
            << "-";
        QTest::newRow("expand again") << QStringList{"expand", "idle", "expand"}
                                      << QStringList{"activate:usage", "deactivate:usage", "activate:usage"} << "usage"
                                      << "-";
        // The old pane is deactivated before the new one is activated, and the landing is written
        // to the stored focus.
        QTest::newRow("land while expanded") << QStringList{"expand", "land:notes"}
                                             << QStringList{"activate:usage", "deactivate:usage", "activate:notes"} << "notes"
                                             << "notes";
        // Landing on the pane already active logs nothing and stores nothing.
        QTest::newRow("land on the active pane")
            << QStringList{"expand", "land:usage"} << QStringList{"activate:usage"} << "usage"
            << "-";
        // A landing while collapsed is stored at once, but activation waits for the expand and
        // goes only to drop.
        QTest::newRow("land while collapsed") << QStringList{"land:drop", "expand"} << QStringList{"activate:drop"} << "drop"
                                              << "drop";
        QTest::newRow("land on an unknown name")
            << QStringList{"expand", "land:Music"} << QStringList{"activate:usage"} << "usage"
            << "-";
        // Hiding the landed pane while expanded deactivates it, lands on the first visible pane
        // and stores that pane.
        QTest::newRow("landed pane hidden while expanded")
            << QStringList{"expand", "land:notes", "hide:notes"}
            << QStringList{"activate:usage", "deactivate:usage", "activate:notes", "deactivate:notes", "activate:usage"}
            << "usage"
            << "usage";
        // The same while collapsed activates nothing until the expand, which then activates usage.
        QTest::newRow("landed pane hidden while collapsed")
            << QStringList{"land:notes", "hide:notes", "expand"} << QStringList{"activate:usage"} << "usage"
            << "usage";
        QTest::newRow("another pane hidden") << QStringList{"expand", "land:drop", "hide:music"}
                                             << QStringList{"activate:usage", "deactivate:usage", "activate:drop"} << "drop"
                                             << "drop";
        // Moving clipboard from row 2 to the top reorders around the landed pane without
        // reactivating it.
        QTest::newRow("order changes around the landed pane")
            << QStringList{"expand", "land:clipboard", "move:2:0"}
            << QStringList{"activate:usage", "deactivate:usage", "activate:clipboard"} << "clipboard"
            << "clipboard";
    }
    void activation()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, log);
        QFETCH(QString, landed);
        QFETCH(QString, stored);

        ShellEnv env;
        env.addAllPanes();
        auto model = env.make();
        for (const QString &step : script)
            run(env, *model, step);

        QCOMPARE(env.log, log);
        // The fixture counts no breach of the activation rules along the way.
        QCOMPARE(env.violations(), 0);
        QCOMPARE(model->landedName(), landed);
        // Focus follows the landing in every row.
        QCOMPARE(model->focusedName(), landed);
        QCOMPARE(env.storedText(NotchShellModel::focusedPaneKey), stored);
    }

    void landingOnAPaneThatIsNotThere()
    {
        ShellEnv env;
        env.addPanes({"usage", "music"});
        auto model = env.make();
        model->setPhase(NotchPhase::expanded);
        // Focus is not among the panes given to the fixture, so the landing is ignored and usage
        // stays active with no new log entry.
        model->land(PaneID::focus);
        QCOMPARE(model->landed(), PaneID::usage);
        QCOMPARE(env.log, QStringList{"activate:usage"});
        // The order lists only the panes that exist.
        QCOMPARE(model->orderNames(), (QStringList{"usage", "music"}));
    }

    void hidingReordersWithoutTouchingTheLandedPane()
    {
        ShellEnv env;
        env.addAllPanes();
        auto model = env.make();
        QSignalSpy order(model.get(), &NotchShellModel::orderChanged);
        QSignalSpy landed(model.get(), &NotchShellModel::landedChanged);
        model->land(PaneID::notes);
        // The spy is cleared so that only emissions after this landing count.
        landed.clear();

        // Hiding usage changes the order once and leaves the landed pane and its signal alone.
        run(env, *model, QStringLiteral("hide:usage"));
        QCOMPARE(order.count(), 1);
        QCOMPARE(landed.count(), 0);
        // The visible order is now music, clipboard, notes, so notes sits at index 2.
        QCOMPARE(model->landedIndex(), 2); // music, clipboard, notes
        // Hiding the landed pane moves the landing to the first visible pane, music at index 0.
        run(env, *model, QStringLiteral("hide:notes"));
        QCOMPARE(model->landedName(), QStringLiteral("music"));
        QCOMPARE(model->landedIndex(), 0);
    }

    void noPanesAtAll()
    {
        ShellEnv env(storedFocus("drop"));
        auto model = env.make();
        // With no panes added, the order still holds music alone and focus falls there despite the
        // stored "drop", yet no pane object exists for it.
        QCOMPARE(model->orderNames(), QStringList{"music"});
        QCOMPARE(model->focusedID(), PaneID::music);
        QCOMPARE(model->landed(), PaneID::music);
        QVERIFY(!model->pane(PaneID::music));

        model->start();
        model->setPhase(NotchPhase::expanded);
        // The expanded surface is the landed content height plus 112: with no pane the content
        // height is 208 and 208 + 112 = 320. The rows below match this: 156 + 112 = 268, 200 + 112
        // = 312, 180 + 112 = 292.
        QCOMPARE(model->surfaceHeight(), 320.0);
        QCOMPARE(model->landedContentHeight(), 208.0);
        QCOMPARE(model->contentHeights().value("music").toDouble(), 208.0);
        QVERIFY(!model->composition().hasLeading());
        QCOMPARE(model->composition().rotor.size(), size_t(0));
        model->land(PaneID::music);
        // music is already landed, so this landing writes nothing and the stored "drop" remains.
        QCOMPARE(env.storedText(NotchShellModel::focusedPaneKey), QStringLiteral("drop"));
    }

    // Surface height by phase and height setting, and the corner radius that follows from it.
    void surfaceHeight_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("notchHeight");
        QTest::addColumn<double>("hardwareHeight");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("radius");

        // Phases travel through the data columns as int and are cast back in the test.
        const int idle = int(NotchPhase::idle), near = int(NotchPhase::proximity), open = int(NotchPhase::expanded);
        // Proximity adds 3 to the idle height in each mode: 44 to 47 standard, 32 to 35 with the
        // notch height, 1 to 4 for a notch of no height.
        QTest::newRow("idle standard") << idle << false << 32.0 << 44.0 << 17.0;
        QTest::newRow("proximity standard") << near << false << 32.0 << 47.0 << 17.0;
        QTest::newRow("idle notch") << idle << true << 32.0 << 32.0 << 13.0;
        QTest::newRow("proximity notch") << near << true << 32.0 << 35.0 << 14.0;
        QTest::newRow("idle notch of no height") << idle << true << 0.0 << 1.0 << 0.0;
        QTest::newRow("proximity notch of no height") << near << true << 0.0 << 4.0 << 2.0;
        // Expanded ignores the collapsed height setting: 156 content + 112 = 268, with radius 32
        // in both modes.
        QTest::newRow("expanded standard") << open << false << 32.0 << 268.0 << 32.0;
        QTest::newRow("expanded notch") << open << true << 32.0 << 268.0 << 32.0;
    }
    void surfaceHeight()
    {
        QFETCH(int, phase);
        QFETCH(bool, notchHeight);
        QFETCH(double, hardwareHeight);
        QFETCH(double, height);
        QFETCH(double, radius);

        ShellEnv env;
        // Every pane is given content height 156, the source of the expanded 268.
        env.addAllPanes(156);
        env.settings->setCollapsedHeight(notchHeight ? CollapsedHeight::notch : CollapsedHeight::standard);
        // The notch is 200 wide and hardwareHeight tall.
        auto model = env.make(ShellEnv::geometry(200, hardwareHeight));
        model->setPhase(NotchPhase(phase));
        QCOMPARE(model->surfaceHeight(), height);
        QCOMPARE(model->cornerRadius(), radius);
    }

    // Width of the collapsed surface from the composition, and how far it lies off the notch's centre
    // so that the gap between the wings is over the notch; the notch width mode and the expanded
    // phase ignore it.
    void targetWidth_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("notchWidth");
        QTest::addColumn<QString>("content");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("surfaceWidth");
        QTest::addColumn<double>("shift"); // of the surface's centre from the notch's

        const int idle = int(NotchPhase::idle), near = int(NotchPhase::proximity), open = int(NotchPhase::expanded);
        // Content widens the collapsed surface: 214 when empty, 352 full. Proximity adds 1.5 when
        // empty and 3 when full.
        QTest::newRow("empty idle") << idle << false << "empty" << 214.0 << 214.0 << 0.0;
        QTest::newRow("empty proximity") << near << false << "empty" << 215.5 << 215.5 << 0.0;
        QTest::newRow("full idle") << idle << false << "full" << 352.0 << 352.0 << -16.0;
        QTest::newRow("full proximity") << near << false << "full" << 355.0 << 355.0 << -16.0;
        // The sign of the shift follows the side of the content: identity alone moves the centre
        // 23 left, and a rotor alone moves it 30 right, so the gap between the wings stays over
        // the notch.
        QTest::newRow("identity only") << idle << false << "identity" << 246.0 << 246.0 << -23.0;
        QTest::newRow("rotor only") << idle << false << "rotor" << 260.0 << 260.0 << 30.0;
        // The notch width mode takes the notch's own 200 and no shift, whatever the content.
        QTest::newRow("notch width") << near << true << "full" << 200.0 << 200.0 << 0.0;
        // Expanded takes the expandedWidth setting of 560 and no shift.
        QTest::newRow("expanded") << open << false << "full" << 560.0 << 560.0 << 0.0;
    }
    void targetWidth()
    {
        QFETCH(int, phase);
        QFETCH(bool, notchWidth);
        QFETCH(QString, content);
        QFETCH(double, width);
        QFETCH(double, surfaceWidth);
        QFETCH(double, shift);

        ShellEnv env(storedFocus("music"));
        env.addAllPanes();
        env.settings->setExpandedWidth(560);
        env.settings->setCollapsedWidth(notchWidth ? CollapsedWidth::notch : CollapsedWidth::compact);
        if (content == QLatin1String("full")) {
            env.paneNamed("music")->setIdle(fullMusic());
            env.paneNamed("focus")->setIdle(runningFocus());
        } else if (content == QLatin1String("identity")) {
            env.paneNamed("music")->setIdle(glyphSignal("music.note"));
        } else if (content == QLatin1String("rotor")) {
            // The waveform sits on clipboard, which is not focused, yet it fills the rotor, as the
            // "rotor only" row shows.
            IdleSignal s;
            s.rotating = IdleWaveform{{0.5f}};
            env.paneNamed("clipboard")->setIdle(s);
        }
        auto model = env.make();
        model->setPhase(NotchPhase(phase));
        QCOMPARE(model->targetWidth(), width);
        QCOMPARE(model->surfaceWidth(), surfaceWidth);
        QCOMPARE(model->surfaceShift(), shift);
    }

    // Sizes and the composition are told when a pane or a setting changes them, and only then.
    void notifiesOnlyOnChange()
    {
        ShellEnv env(storedFocus("music"));
        // Every pane is given content height 150.
        env.addAllPanes(150);
        auto model = env.make();
        QSignalSpy width(model.get(), &NotchShellModel::targetWidthChanged);
        QSignalSpy identity(model.get(), &NotchShellModel::identityChanged);
        QSignalSpy composition(model.get(), &NotchShellModel::compositionChanged);
        QSignalSpy height(model.get(), &NotchShellModel::surfaceHeightChanged);
        QSignalSpy heights(model.get(), &NotchShellModel::contentHeightsChanged);
        QSignalSpy landedHeight(model.get(), &NotchShellModel::landedContentHeightChanged);
        QSignalSpy wings(model.get(), &NotchShellModel::showsWingsChanged);

        // Equal to the signal music already has, so nothing may notify.
        env.paneNamed("music")->setIdle(IdleSignal::inactive);               // unchanged
        env.paneNamed("notes")->setIdle(glyphSignal("pencil.and.scribble")); // not focused: not shown
        QCOMPARE(composition.count(), 0);
        QCOMPARE(width.count(), 0);

        // A glyph on the focused pane notifies identity and width once, giving the 246 of the
        // "identity only" layout.
        env.paneNamed("music")->setIdle(glyphSignal("music.note"));
        QCOMPARE(identity.count(), 1);
        QCOMPARE(width.count(), 1);
        QCOMPARE(model->targetWidth(), 246.0);
        QCOMPARE(model->identityEntry().value("symbol").toString(), QStringLiteral("music.note"));

        env.settings->setCollapsedWidth(CollapsedWidth::notch);
        QCOMPARE(width.count(), 2);
        QCOMPARE(wings.count(), 1);
        // Setting the same width mode again notifies nothing, so width stays at two emissions.
        env.settings->setCollapsedWidth(CollapsedWidth::notch);
        QCOMPARE(width.count(), 2);

        // The landed pane's height reaches the expanded surface; another pane's only its slot.
        model->setPhase(NotchPhase::expanded);
        // Expanding changes the surface height once.
        QCOMPARE(height.count(), 1);
        // A pane that is not landed changes only the content heights map, not the surface or the
        // landed height.
        env.paneNamed("clipboard")->setHeight(180);
        QCOMPARE(height.count(), 1);
        QCOMPARE(heights.count(), 1);
        QCOMPARE(landedHeight.count(), 0);
        // The landed pane's 200 reaches the surface: 200 + 112 = 312.
        env.paneNamed("music")->setHeight(200);
        QCOMPARE(height.count(), 2);
        QCOMPARE(landedHeight.count(), 1);
        QCOMPARE(model->surfaceHeight(), 312.0);
        QCOMPARE(model->landedContentHeight(), 200.0);

        // Landing on a pane of another height changes no pane's height, but the landed one's.
        model->land(PaneID::clipboard);
        // Landing on clipboard at 180 moves the heights map, the landed height and the surface,
        // which becomes 292.
        QCOMPARE(heights.count(), 2);
        QCOMPARE(landedHeight.count(), 2);
        QCOMPARE(model->landedContentHeight(), 180.0);
        QCOMPARE(height.count(), 3);
        QCOMPARE(model->surfaceHeight(), 292.0);
        // Notes is made 180 too, so landing there leaves the landed content height unchanged and
        // its signal silent.
        env.paneNamed("notes")->setHeight(180);
        model->land(PaneID::notes);
        QCOMPARE(landedHeight.count(), 2);
    }

    // A playing track steps its meter and progress several times a second: each step tells the
    // views only what moved, so the bar's entries, artwork and tints are not rebuilt at every step.
    void aPlayingStepNotifiesOnlyWhatMoved_data()
    {
        QTest::addColumn<QString>("change");
        // rotor entries, rotor levels, travel artwork, travel wave, travel levels, progress,
        // progress pane, identity
        QTest::addColumn<QList<int>>("counts");
        // A meter step moves only the two levels properties, not the rotor entries or anything
        // else.
        QTest::newRow("meter steps") << "levels" << QList<int>{0, 1, 0, 0, 1, 0, 0, 0};
        // Falling silent flips isPlaying, so the rotor entries and the travel wave change as well
        // as the levels.
        QTest::newRow("meter falls silent") << "silent" << QList<int>{1, 1, 0, 1, 1, 0, 0, 0};
        QTest::newRow("progress moves") << "progress" << QList<int>{0, 0, 0, 0, 0, 1, 0, 0};
        // New artwork changes the travel artwork and the identity only.
        QTest::newRow("new artwork") << "artwork" << QList<int>{0, 0, 1, 0, 0, 0, 0, 1};
        QTest::newRow("nothing") << "same" << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
    }
    void aPlayingStepNotifiesOnlyWhatMoved()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, counts);
        ShellEnv env(storedFocus("music"));
        env.addAllPanes();
        env.paneNamed("music")->setIdle(fullMusic());
        auto model = env.make();
        QSignalSpy rotorEntries(model.get(), &NotchShellModel::rotorEntriesChanged);
        QSignalSpy rotorLevels(model.get(), &NotchShellModel::rotorLevelsChanged);
        QSignalSpy travelArtwork(model.get(), &NotchShellModel::travelArtworkChanged);
        QSignalSpy travelWave(model.get(), &NotchShellModel::travelWaveChanged);
        QSignalSpy travelLevels(model.get(), &NotchShellModel::travelLevelsChanged);
        QSignalSpy progress(model.get(), &NotchShellModel::progressChanged);
        QSignalSpy progressPane(model.get(), &NotchShellModel::progressPaneChanged);
        QSignalSpy identity(model.get(), &NotchShellModel::identityChanged);

        IdleSignal next = fullMusic();
        // The default equals fullMusic's waveform, so the "same" row resends an equal signal.
        std::vector<float> levels = {0.2f, 0.4f};
        if (change == QLatin1String("levels"))
            levels = {0.7f, 0.1f, 0.9f};
        else if (change == QLatin1String("silent"))
            levels = {0.0f, 0.05f};
        else if (change == QLatin1String("progress"))
            next.progress = 0.55;
        else if (change == QLatin1String("artwork"))
            next.identity = IdleArtwork{NotchImage{QStringLiteral("next"), QByteArray("png")}};
        next.rotating = IdleWaveform{levels};
        env.paneNamed("music")->setIdle(next);

        const QList<int> seen{int(rotorEntries.count()), int(rotorLevels.count()),  int(travelArtwork.count()),
                              int(travelWave.count()),   int(travelLevels.count()), int(progress.count()),
                              int(progressPane.count()), int(identity.count())};
        QCOMPARE(seen, counts);

        // What the views read follows: the rotor's levels apart from its entries.
        QCOMPARE(model->rotorEntries().size(), 1);
        const QVariantMap entry = model->rotorEntries().first().toMap();
        // Levels live only in rotorLevels. Keeping them out of the entry is what lets a meter step
        // leave rotorEntries silent.
        QVERIFY(!entry.contains(QStringLiteral("levels")));
        QCOMPARE(entry.value(QStringLiteral("isPlaying")).toBool(), change != QLatin1String("silent"));
        const QVariantList shown = model->rotorLevels().first().toList();
        QCOMPARE(shown.size(), qsizetype(levels.size()));
        QCOMPARE(shown.first().toDouble(), double(levels.front()));
        QCOMPARE(model->travelLevels().size(), qsizetype(levels.size()));
        QCOMPARE(model->travelPlaying(), change != QLatin1String("silent"));
    }

    // Whatever changes, each notification fires once when a value it stands for changed and not at
    // all otherwise, for every property a view can watch. The scene: Music focused and playing with
    // artwork, a meter and progress; Focus pinning a running ring; Drop offering a second waveform,
    // so the rotor turns; pulses settled.
    void everyNotificationFollowsItsValues_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("step");
        // A property that must change in this row, so the row tests something; empty when nothing
        // may change.
        QTest::addColumn<QString>("witness");

        const QStringList open{"expand"};
        QTest::newRow("approach") << QStringList() << "proximity"
                                  << "proximity";
        QTest::newRow("open") << QStringList() << "expand"
                              << "expanded";
        QTest::newRow("open from near") << QStringList{"proximity"} << "expand"
                                        << "surfaceHeight";
        QTest::newRow("close") << open << "idle"
                               << "expanded";
        // Setting the phase the model is already in.
        QTest::newRow("same phase") << QStringList() << "idle"
                                    << "";
        QTest::newRow("land collapsed") << QStringList() << "land:focus"
                                        << "landed";
        QTest::newRow("land open") << open << "land:notes"
                                   << "carouselOffset";
        QTest::newRow("land where landed") << open << "land:music"
                                           << "";
        QTest::newRow("land on nothing") << QStringList() << "land:nowhere"
                                         << "";
        QTest::newRow("meter steps") << QStringList() << "signal:music:meter"
                                     << "rotorLevels";
        QTest::newRow("meter falls silent") << QStringList() << "signal:music:silent"
                                            << "travelPlaying";
        QTest::newRow("progress moves") << QStringList() << "signal:music:progress"
                                        << "progress";
        QTest::newRow("new artwork") << QStringList() << "signal:music:artwork"
                                     << "identity";
        // Same image id with new bytes: identity must still notify because seenValue folds the
        // bytes in.
        QTest::newRow("new bytes, same artwork") << QStringList() << "signal:music:bytes"
                                                 << "identity";
        QTest::newRow("music stops") << QStringList() << "signal:music:none"
                                     << "hasProgress";
        QTest::newRow("music shows a glyph") << QStringList() << "signal:music:glyph"
                                             << "identity";
        QTest::newRow("same signal again") << QStringList() << "signal:music:same"
                                           << "";
        QTest::newRow("ring ends") << QStringList() << "signal:focus:none"
                                   << "hasPinned";
        // Notes is not focused, so its glyph shows nowhere.
        QTest::newRow("unfocused glyph") << QStringList() << "signal:notes:glyph"
                                         << "";
        // Notes joins Music and Drop with a waveform, a third rotor entry.
        QTest::newRow("third waveform") << QStringList() << "signal:notes:wave"
                                        << "rotor";
        QTest::newRow("pulse rises") << QStringList() << "signal:clipboard:pulse"
                                     << "pulse";
        QTest::newRow("landed pane grows") << open << "height:music:240"
                                           << "landedContentHeight";
        QTest::newRow("other pane grows") << open << "height:notes:240"
                                          << "contentHeights";
        QTest::newRow("same height") << open << "height:notes:100"
                                     << "";
        QTest::newRow("notch width") << QStringList() << "collapsedWidth:notch"
                                     << "showsWings";
        QTest::newRow("notch height") << QStringList() << "collapsedHeight:notch"
                                      << "collapsedHeight";
        QTest::newRow("no progress line") << QStringList() << "progressLine:off"
                                          << "showsProgressBar";
        QTest::newRow("wider open") << open << "expandedWidth:600"
                                    << "expandedWidth";
        // A change of the expanded width moves the carousel offset even while collapsed, once a
        // pane other than the first is landed.
        QTest::newRow("wider, collapsed") << QStringList{"land:notes"} << "expandedWidth:600"
                                          << "carouselOffset";
        QTest::newRow("reduce motion") << QStringList() << "reduceMotion:on"
                                       << "reduceMotion";
        QTest::newRow("notch size") << QStringList() << "geometry:180:40"
                                    << "hardwareWidth";
        QTest::newRow("notch size, notch height") << QStringList{"collapsedHeight:notch"} << "geometry:200:40"
                                                  << "surfaceHeight";
        QTest::newRow("full screen") << QStringList() << "fullScreen:on"
                                     << "surfaceOpacity";
        QTest::newRow("full screen, open") << open << "fullScreen:on"
                                           << "hidesCollapsed";
        QTest::newRow("hide the focused pane") << QStringList() << "hide:music"
                                               << "focused";
        QTest::newRow("hide another pane") << open << "hide:usage"
                                           << "landedIndex";
        QTest::newRow("reorder") << QStringList() << "move:5:0"
                                 << "pills";
        QTest::newRow("rotor turns") << QStringList() << "advance:3400"
                                     << "rotorIndex";
        // With two entries the second dwell wraps the index back to 0.
        QTest::newRow("rotor turns back") << QStringList{"advance:3400"} << "advance:3400"
                                          << "shownRotorIndex";
        // The rising pulse swells the surface at the phase change, and 220 ms later it settles.
        QTest::newRow("pulse settles") << QStringList{"signal:clipboard:pulse", "proximity"} << "advance:220"
                                       << "pulseScale";
        QTest::newRow("landed pane goes") << open << "remove:music"
                                          << "landedContentHeight";
        // 1000 ms is shorter than one 3400 ms dwell, so nothing may change.
        QTest::newRow("time passes") << QStringList() << "advance:1000"
                                     << "";
    }
    void everyNotificationFollowsItsValues()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, step);
        QFETCH(QString, witness);

        ShellEnv env(storedFocus("music"));
        env.addAllPanes();
        env.paneNamed("music")->setIdle(fullMusic());
        env.paneNamed("focus")->setIdle(runningFocus());
        env.paneNamed("drop")->setIdle(meterOf(0.4f));
        auto model = env.make();
        // As the idle bar does.
        QObject::connect(model.get(), &NotchShellModel::rotorEntriesChanged, model.get(), &NotchShellModel::syncRotor);
        model->start();
        // Started and synced before measuring, so the rotor runs and the pulse at start has been
        // given.
        model->syncRotor();
        for (const QString &before : setup)
            change(env, *model, before);

        const QList<QMetaProperty> properties = watchedProperties();
        QList<QVariant> before;
        // Several properties can share one notify signal, so the spies are keyed by signal index
        // and each signal gets a single spy.
        std::map<int, std::unique_ptr<QSignalSpy>> spies;
        for (const QMetaProperty &property : properties) {
            before.append(seenValue(*model, property));
            auto &spy = spies[property.notifySignalIndex()];
            if (!spy)
                spy = std::make_unique<QSignalSpy>(model.get(), property.notifySignal());
        }

        change(env, *model, step);

        std::map<int, QStringList> changed;
        // Collects the names of changed properties under their notify signal, so one signal with
        // several changed properties still counts once.
        for (qsizetype i = 0; i < properties.size(); ++i) {
            if (seenValue(*model, properties[i]) != before[i])
                changed[properties[i].notifySignalIndex()].append(QString::fromLatin1(properties[i].name()));
        }
        QStringList moved;
        for (const auto &[signal, names] : changed)
            moved += names;
        // The witness check keeps each row from passing vacuously.
        if (witness.isEmpty())
            QVERIFY2(moved.isEmpty(), qPrintable(moved.join(u' ')));
        else
            QVERIFY2(moved.contains(witness), qPrintable(moved.join(u' ')));

        for (const auto &[signal, spy] : spies) {
            const QString name = QString::fromLatin1(model->metaObject()->method(signal).name());
            const auto it = changed.find(signal);
            const int expected = it == changed.end() ? 0 : 1;
            // Each signal must fire exactly once if any of its properties changed and never
            // otherwise. The message names the signal, its count and the changed properties.
            QVERIFY2(spy->count() == expected,
                     qPrintable(QStringLiteral("%1 fired %2 times; changed: %3")
                                    .arg(name)
                                    .arg(spy->count())
                                    .arg(it == changed.end() ? QStringLiteral("none") : it->second.join(u' '))));
        }
    }

    void viewValues()
    {
        ShellEnv env(storedFocus("music"));
        env.addAllPanes();
        env.paneNamed("music")->setIdle(fullMusic());
        env.paneNamed("focus")->setIdle(runningFocus());
        auto model = env.make();

        QCOMPARE(model->pinnedEntry().value("kind").toString(), QStringLiteral("ring"));
        // The accent comes from the Focus pane that pins the ring.
        QCOMPARE(model->pinnedEntry().value("accent").toString(), QStringLiteral("focusAccent"));
        QCOMPARE(model->pinnedEntry().value("label").toString(), QStringLiteral("18:45"));
        QCOMPARE(model->identityEntry().value("imageId").toString(), QStringLiteral("track"));
        QCOMPARE(model->rotorEntries().size(), 1);
        QCOMPARE(model->rotorEntries().first().toMap().value("isPlaying").toBool(), true);
        QCOMPARE(model->progressPaneName(), QStringLiteral("music"));
        // The progress tint named "ink" comes from Music's progress.
        QCOMPARE(model->progressTint(), QStringLiteral("ink"));
        QVERIFY(model->showsProgressBar());
        QVERIFY(model->hasTravelArtwork());
        QVERIFY(model->hasTravelWave());
        QVERIFY(model->artworkImage(QStringLiteral("track")).has_value());

        // The progress line needs the standard height.
        env.settings->setCollapsedHeight(CollapsedHeight::notch);
        // With the notch height the progress line is off, and so is the progress bar.
        QVERIFY(!model->showsCollapsedProgress());
        QVERIFY(!model->showsProgressBar());

        // Full screen hides the collapsed surface only.
        model->setHidesCollapsed(true);
        // Full screen hides the collapsed surface entirely, but expanding shows it again at full
        // opacity.
        QCOMPARE(model->surfaceOpacity(), 0.0);
        model->setPhase(NotchPhase::expanded);
        QCOMPARE(model->surfaceOpacity(), 1.0);
        QVERIFY(model->openOnMusic());
        QCOMPARE(model->paneObject("music"), static_cast<QObject *>(env.paneNamed("music")));
        // Pane lookup by name is exact in case.
        QVERIFY(!model->paneObject("Music"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(ShellModelTest)
#include "tst_shellmodel.moc"

// labels: usage qml
// The usage gauge: ring, tint around 34 % and 67 % and above 100 %, "—", opacity and scale, text
// colours, help and accessibility texts, from a table; then the view offscreen: what its items
// show, hovering, a click anywhere on it, and Reduce Motion.
#include "design/Style.h"
#include "usage/UsageGaugeFace.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Checks the usage gauge at two levels. First the UsageGaugeFace object is checked on its own, one
// row at a time, from a table of vendor, headline, selection and hover. Then the QML UsageGauge
// view is built in an offscreen ViewRig, and its named child items must show what the face
// computes. Expected colours are always taken from the dark scheme. View colours go through
// drawn() because QML rounds them. A PaneStandIn lets UsagePaneView be loaded to check its
// settings button. The two plugin imports register the statically linked QML modules that the
// loaded components use.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_UsagePlugin)

using namespace tavrenhold;

// Both enums are used as QTest data columns and read with QFETCH, which needs them known to
// QMetaType.
Q_DECLARE_METATYPE(tavrenhold::UsageVendor)
Q_DECLARE_METATYPE(tavrenhold::ColorToken)

namespace {

// Every expected colour is resolved in the dark scheme, so the comparisons below hold only while
// the face resolves its tokens in that same scheme.
QColor dark(ColorToken token) { return Style::color(token, ColorScheme::dark); }

// A colour as drawn: 8 bits a channel (QML keeps colours in its own precision).
QString drawn(const QColor &color) { return color.name(QColor::HexArgb); }

// Members are destroyed in reverse order, so the gauge goes before the window and the engine it
// was created from.
struct ViewRig {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> gauge;

    // Uses createWithInitialProperties so the gauge's first binding pass already sees the given
    // values. On a failed load it prints the component's errors and leaves gauge null, which each
    // test checks with QVERIFY(rig.gauge) before using it.
    explicit ViewRig(const QVariantMap &properties)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tavrenhold/Usage/qml/UsageGauge.qml")));
        gauge.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!gauge) {
            qWarning("%s", qPrintable(component.errorString()));
            return;
        }
        // The 120 by 100 window leaves a margin around a gauge placed at (20, 20) and 64 wide, so
        // the points made by at() fall inside the window.
        window.resize(120, 100);
        gauge->setParentItem(window.contentItem());
        gauge->setPosition({20, 20});
        gauge->setWidth(64);
        window.show();
    }
    // findChild searches all descendants recursively by objectName, so the named items may sit at
    // any depth inside the gauge.
    [[nodiscard]] QObject *item(const char *name) const { return gauge->findChild<QObject *>(QLatin1String(name)); }
    // The face is the object the QML view drives, so tests can read values such as helpText and
    // hovering straight from it.
    [[nodiscard]] UsageGaugeFace *face() const { return gauge->property("face").value<UsageGaugeFace *>(); }
    // Maps gauge-local coordinates to a whole-pixel scene point for QTest mouse events; for
    // example, at(32, 22) is half way across the 64-wide gauge, near its top.
    [[nodiscard]] QPoint at(double x, double y) const { return gauge->mapToScene({x, y}).toPoint(); }
};

// The Accessible attached object of a QML item (its role and traits).
QObject *accessibleOf(QObject *item)
{
    // Matches on the class name string because the attached type is private to Qt Quick and cannot
    // be cast to; only direct children are searched.
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    // Null when no such child exists; every caller checks the result with QVERIFY.
    return nullptr;
}

// What the usage pane's view asks of its pane: the store (none: nothing connected) and the
// settings window.
class PaneStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *store READ store CONSTANT)
public:
    [[nodiscard]] QObject *store() const { return nullptr; }
    // Counts the calls so a test can require exactly one opening per key press or click.
    Q_INVOKABLE void openSettings() { ++opened; }
    int opened = 0;
};

} // namespace

// Each slot runs as a test function, and each name_data slot feeds rows to the test function of
// the same name.
class UsageGaugeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each label is the vendor's name in capitals, so xai gives XAI even though the help and
    // accessible texts write it xAI.
    void labels_data()
    {
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QString>("label");
        QTest::newRow("openai") << UsageVendor::openai << "OPENAI";
        QTest::newRow("anthropic") << UsageVendor::anthropic << "ANTHROPIC";
        QTest::newRow("google") << UsageVendor::google << "GOOGLE";
        QTest::newRow("xai") << UsageVendor::xai << "XAI";
        QTest::newRow("cursor") << UsageVendor::cursor << "CURSOR";
        QTest::newRow("copilot") << UsageVendor::copilot << "COPILOT";
    }

    void labels()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QString, label);
        QCOMPARE(gaugeLabel(vendor), label);
    }

    // The rows probe the tint limits: 33 stays low, 34 and 66 are medium, 67 and above are high.
    // An idle gauge has ring opacity 0.82 and scale 1; hover or selection lifts these to 1.0 and
    // 1.04. The ring value is the headline divided by 100, capped at 1. An absent headline, or one
    // that is not a whole number, gives ring 0, the low tint, an em dash in the centre and an
    // unavailable accessible name.
    void face_data()
    {
        QTest::addColumn<UsageVendor>("vendor");
        QTest::addColumn<QVariant>("headline");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<double>("ring");
        QTest::addColumn<ColorToken>("tint");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("center");
        QTest::addColumn<ColorToken>("centerColor");
        QTest::addColumn<ColorToken>("labelColor"); // the tint when selected
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("accessible");

        const auto a = UsageVendor::anthropic;
        const QString clickA = QStringLiteral("Click to see ANTHROPIC model usage");
        const QString showA = QStringLiteral("Showing Anthropic model usage");
        using C = ColorToken;
        QTest::newRow("33 is low") << a << QVariant(33) << false << false << 0.33 << C::usageLow << 0.82 << 1.0 << "33%"
                                   << C::inkMuted << C::inkFaint << clickA << "Anthropic 33 percent";
        QTest::newRow("34 is medium") << a << QVariant(34) << false << false << 0.34 << C::usageMedium << 0.82 << 1.0 << "34%"
                                      << C::inkMuted << C::inkFaint << clickA << "Anthropic 34 percent";
        QTest::newRow("66 is medium") << a << QVariant(66) << false << false << 0.66 << C::usageMedium << 0.82 << 1.0 << "66%"
                                      << C::inkMuted << C::inkFaint << clickA << "Anthropic 66 percent";
        QTest::newRow("67 is high") << a << QVariant(67) << false << false << 0.67 << C::usageHigh << 0.82 << 1.0 << "67%"
                                    << C::inkMuted << C::inkFaint << clickA << "Anthropic 67 percent";
        QTest::newRow("0") << a << QVariant(0) << false << false << 0.0 << C::usageLow << 0.82 << 1.0 << "0%" << C::inkMuted
                           << C::inkFaint << clickA << "Anthropic 0 percent";
        QTest::newRow("100") << a << QVariant(100) << false << false << 1.0 << C::usageHigh << 0.82 << 1.0 << "100%"
                             << C::inkMuted << C::inkFaint << clickA << "Anthropic 100 percent";
        // Above 100 the ring stays full at 1.0 and the tint high, while the centre still shows the
        // raw 130%.
        QTest::newRow("130 shows unlimited, ring full")
            << a << QVariant(130) << false << false << 1.0 << C::usageHigh << 0.82 << 1.0 << "130%" << C::inkMuted
            << C::inkFaint << clickA << "Anthropic 130 percent";
        QTest::newRow("no headline") << a << QVariant() << false << false << 0.0 << C::usageLow << 0.82 << 1.0
                                     << QString::fromUtf8("—") << C::inkMuted << C::inkFaint << clickA
                                     << "Anthropic usage unavailable";
        // 42.5 is handled like a missing headline: ring 0, low tint, an em dash and no percentage
        // in the accessible name.
        QTest::newRow("not a whole percentage")
            << a << QVariant(42.5) << false << false << 0.0 << C::usageLow << 0.82 << 1.0 << QString::fromUtf8("—")
            << C::inkMuted << C::inkFaint << clickA << "Anthropic usage unavailable";
        QTest::newRow("hovered") << a << QVariant(42) << false << true << 0.42 << C::usageMedium << 1.0 << 1.04 << "42%"
                                 << C::inkMuted << C::inkFaint << clickA << "Anthropic 42 percent";
        // Selection also changes the text colours: the centre turns ink and the label takes the
        // tint, medium for 42. The help changes from a click prompt to a Showing sentence that
        // uses the vendor's display name.
        QTest::newRow("selected") << a << QVariant(42) << true << false << 0.42 << C::usageMedium << 1.0 << 1.04 << "42%"
                                  << C::ink << C::usageMedium << showA << "Anthropic 42 percent";
        QTest::newRow("selected and hovered, high") << a << QVariant(90) << true << true << 0.9 << C::usageHigh << 1.0 << 1.04
                                                    << "90%" << C::ink << C::usageHigh << showA << "Anthropic 90 percent";
        // With no headline the tint falls back to low, so the label of a selected gauge is drawn
        // in the low tint.
        QTest::newRow("xAI selected, no headline")
            << UsageVendor::xai << QVariant() << true << false << 0.0 << C::usageLow << 1.0 << 1.04 << QString::fromUtf8("—")
            << C::ink << C::usageLow << "Showing xAI model usage"
            << "xAI usage unavailable";
        QTest::newRow("OpenAI unselected") << UsageVendor::openai << QVariant(5) << false << false << 0.05 << C::usageLow
                                           << 0.82 << 1.0 << "5%" << C::inkMuted << C::inkFaint
                                           << "Click to see OPENAI model usage"
                                           << "OpenAI 5 percent";
    }

    // Sets all four inputs on a fresh face and checks every derived value. The label is checked
    // against gaugeLabel rather than a column, so it must depend on the vendor alone.
    void face()
    {
        QFETCH(UsageVendor, vendor);
        QFETCH(QVariant, headline);
        QFETCH(bool, selected);
        QFETCH(bool, hovering);

        UsageGaugeFace face;
        face.setVendor(vendor);
        face.setHeadlineValue(headline);
        face.setSelected(selected);
        face.setHovering(hovering);

        // QTEST compares against the column of that name; doubles are compared fuzzily, so 0.33
        // need not match bit for bit.
        QTEST(face.ringValue(), "ring");
        QFETCH(ColorToken, tint);
        QCOMPARE(face.tint(), dark(tint));
        QTEST(face.ringOpacity(), "opacity");
        QTEST(face.dialScale(), "scale");
        QTEST(face.centerText(), "center");
        QFETCH(ColorToken, centerColor);
        QFETCH(ColorToken, labelColor);
        QCOMPARE(face.centerColor(), dark(centerColor));
        QCOMPARE(face.labelColor(), dark(labelColor));
        QTEST(face.helpText(), "help");
        QTEST(face.accessibleName(), "accessible");
        QCOMPARE(face.label(), gaugeLabel(vendor));
    }

    // A share sets vendor and headline; the same values again notify nobody.
    void notifiesOnlyOnChange()
    {
        UsageGaugeFace face;
        QSignalSpy changed(&face, &UsageGaugeFace::changed);
        // The whole share emits changed once, not once per property it sets; its last field, 71,
        // becomes the headline.
        face.setShare(UsageShare{UsageVendor::google, 10, 0.5, {}, 71});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(face.centerText(), QStringLiteral("71%"));
        // Only the vendor and the last field reach the face's outputs: a share that differs in its
        // other numbers (99 and 0.9) emits nothing, and neither do setters given the values
        // already held.
        face.setShare(UsageShare{UsageVendor::google, 99, 0.9, {}, 71});
        face.setHeadlineValue(71);
        face.setVendorRaw(QStringLiteral("google"));
        face.setSelected(false);
        face.setHovering(false);
        QCOMPARE(changed.count(), 1);
        face.setVendorRaw(QStringLiteral("Google")); // not a raw value: ignored
        QCOMPARE(face.vendor(), UsageVendor::google);
        QCOMPARE(changed.count(), 1);
    }

    // The view shows the face; the pointer over it lifts the dial; a click anywhere runs its action.
    void view()
    {
        // With reduceMotion on, hover and selection changes apply without animation, so a plain
        // QCOMPARE right after an event sees the final value.
        ViewRig rig({{"vendor", "anthropic"}, {"headline", 42}, {"selected", false}, {"reduceMotion", true}});
        QVERIFY(rig.gauge);
        // Mouse events and rendering need the window exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QCOMPARE(rig.item("usageGaugeCenter")->property("text").toString(), QStringLiteral("42%"));
        // Plain text means the centre string is never read as markup.
        QCOMPARE(rig.item("usageGaugeCenter")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(rig.item("usageGaugeLabel")->property("text").toString(), QStringLiteral("ANTHROPIC"));
        // Both sides are rounded through drawn(), because the QML colour property no longer
        // compares equal to the full-precision colour from Style.
        QCOMPARE(drawn(rig.item("usageGaugeLabel")->property("color").value<QColor>()), drawn(dark(ColorToken::inkFaint)));
        QCOMPARE(rig.item("usageGaugeRing")->property("value").toDouble(), 0.42);
        QCOMPARE(drawn(rig.item("usageGaugeRing")->property("tint").value<QColor>()), drawn(dark(ColorToken::usageMedium)));
        QCOMPARE(rig.item("usageGaugeRing")->property("opacity").toDouble(), 0.82);
        QCOMPARE(rig.item("usageGaugeDial")->property("scale").toDouble(), 1.0);
        QCOMPARE(rig.face()->helpText(), QStringLiteral("Click to see ANTHROPIC model usage"));

        // Hovering, with Reduce Motion on: at once.
        QTest::mouseMove(&rig.window, rig.at(32, 22));
        // QTRY_VERIFY lets the event loop deliver the move and set hovering; once it is set,
        // Reduce Motion makes the opacity and scale below final.
        QTRY_VERIFY(rig.face()->hovering());
        QCOMPARE(rig.item("usageGaugeRing")->property("opacity").toDouble(), 1.0);
        QCOMPARE(rig.item("usageGaugeDial")->property("scale").toDouble(), 1.04);

        // A click on the label, far from the ring, is a click on the gauge.
        QSignalSpy clicked(rig.gauge.get(), SIGNAL(clicked()));
        // The point is 4 px from the left and 3 px above the bottom edge, on the label below the
        // ring, so the gauge's click area must cover its full height and not just the dial.
        QTest::mouseClick(&rig.window, Qt::LeftButton, {}, rig.at(4, rig.gauge->height() - 3));
        QCOMPARE(clicked.count(), 1);

        // Selected: the centre in ink, the label in the tint, the help names the vendor.
        rig.gauge->setProperty("selected", true);
        QCOMPARE(drawn(rig.item("usageGaugeCenter")->property("color").value<QColor>()), drawn(dark(ColorToken::ink)));
        // The label takes the ring's tint: medium, because the headline is still 42.
        QCOMPARE(drawn(rig.item("usageGaugeLabel")->property("color").value<QColor>()), drawn(dark(ColorToken::usageMedium)));
        QCOMPARE(rig.face()->helpText(), QStringLiteral("Showing Anthropic model usage"));

        // No headline.
        rig.gauge->setProperty("headline", QVariant());
        QCOMPARE(rig.item("usageGaugeCenter")->property("text").toString(), QString::fromUtf8("—"));
        QCOMPARE(rig.item("usageGaugeRing")->property("value").toDouble(), 0.0);
        // The accessible name is read from the face, which the view keeps in step with its
        // headline property.
        QCOMPARE(rig.face()->accessibleName(), QStringLiteral("Anthropic usage unavailable"));
    }

    // The gauge is a button; it carries the selected trait (selectable and selected) only while
    // selected, and no extra trait otherwise.
    void accessibleTraits()
    {
        ViewRig rig({{"vendor", "openai"}, {"headline", 10}, {"selected", false}, {"reduceMotion", true}});
        QVERIFY(rig.gauge);
        // The Accessible attached object sits on the gauge root itself, not on one of its child
        // items.
        QObject *accessible = accessibleOf(rig.gauge.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->property("role").toInt(), int(QAccessible::Button));
        QCOMPARE(accessible->property("selectable").toBool(), false);
        QCOMPARE(accessible->property("selected").toBool(), false);
        rig.gauge->setProperty("selected", true);
        QCOMPARE(accessible->property("selectable").toBool(), true);
        QCOMPARE(accessible->property("selected").toBool(), true);
        rig.gauge->setProperty("selected", false);
        QCOMPARE(accessible->property("selectable").toBool(), false);
    }

    // "Open Settings…" in the empty pane is a button: its role, a place in the tab chain, and
    // Space, Return and Enter (as well as a click) open the settings window.
    void openSettingsIsAButton_data()
    {
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("click") << 0;
    }
    // PaneStandIn's null store leaves the pane view with nothing connected, which is the state in
    // which the openSettings button is shown.
    void openSettingsIsAButton()
    {
        QFETCH(int, key);
        QQmlEngine engine;
        QQuickWindow window;
        PaneStandIn pane;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tavrenhold/Usage/qml/UsagePaneView.qml")));
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"pane", QVariant::fromValue<QObject *>(&pane)}})));
        QVERIFY2(view, qPrintable(component.errorString()));
        window.resize(400, 120);
        view->setParentItem(window.contentItem());
        view->setSize({400, 120});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *button = view->findChild<QQuickItem *>(QStringLiteral("openSettings"));
        // The button must be visible, because a hidden item takes neither focus nor clicks.
        QVERIFY(button && button->isVisible());
        QObject *accessible = accessibleOf(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->property("role").toInt(), int(QAccessible::Button));
        QCOMPARE(accessible->property("name").toString(), QStringLiteral("Open Settings…"));

        if (key == 0) {
            // Clicks 4 px in from the button's left edge at half its height.
            QTest::mouseClick(&window, Qt::LeftButton, {}, button->mapToScene({4, button->height() / 2}).toPoint());
        } else {
            // Keyboard focus moves only in an active window, and a single Tab must reach the
            // button, so it has to be the first stop in the tab chain.
            window.requestActivate();
            QTest::keyClick(&window, Qt::Key_Tab);
            QTRY_VERIFY(button->hasActiveFocus());
            QTest::keyClick(&window, Qt::Key(key));
        }
        // Each path, a key or a click, must call openSettings exactly once.
        QCOMPARE(pane.opened, 1);
    }

    // Without Reduce Motion the dial springs to its new scale: not there at once, there in the end.
    void animated()
    {
        ViewRig rig({{"vendor", "cursor"}, {"headline", 80}, {"selected", false}, {"reduceMotion", false}});
        QVERIFY(rig.gauge);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.gauge->setProperty("selected", true);
        // Read at once after the change: a value still below 1.04 shows the scale is animating
        // rather than jumping.
        QVERIFY(rig.item("usageGaugeDial")->property("scale").toDouble() < 1.04);
        // QTRY_COMPARE polls until the spring settles on 1.04, within its default timeout.
        QTRY_COMPARE(rig.item("usageGaugeDial")->property("scale").toDouble(), 1.04);
    }
};

QTEST_MAIN(UsageGaugeTest)
#include "tst_usagegauge.moc"

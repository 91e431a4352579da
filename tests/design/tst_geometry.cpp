/*
 * Qt Test cases for how notch geometry is measured from screen descriptions, and for how screens
 * are picked and translated between Qt's layout and the y-up space. Each `_data` slot fills a
 * table of rows, and the matching slot reads them with QFETCH and checks one free function of
 * NotchGeometry or ScreenList against each row. The helpers build screens by hand in y-up
 * coordinates, where a screen's top is its largest y. The last tests build ScreenList from
 * Qt-style geometries and from the live screens, so those cases need a QGuiApplication, which
 * QTEST_MAIN creates.
 */
#include "design/NotchGeometry.h"
#include "platform/ScreenList.h"

#include <QGuiApplication>
#include <QTest>

using tavrenhold::NotchGeometry;
using tavrenhold::NotchScreen;
using tavrenhold::platform::GlobalPoint;
using tavrenhold::platform::GlobalRect;
using tavrenhold::platform::QtScreenGeometry;
using tavrenhold::platform::ScreenDescription;
using tavrenhold::platform::ScreenList;
using tavrenhold::platform::ScreenSpace;

using Screens = std::vector<ScreenDescription>;
using OptionalIndex = std::optional<std::size_t>;

// QTest::addColumn and QFETCH carry row values through QVariant, so every custom type used as a
// column must be registered with the meta-type system here.
Q_DECLARE_METATYPE(ScreenDescription)
Q_DECLARE_METATYPE(NotchGeometry)
Q_DECLARE_METATYPE(GlobalPoint)
Q_DECLARE_METATYPE(GlobalRect)
Q_DECLARE_METATYPE(QtScreenGeometry)
Q_DECLARE_METATYPE(OptionalIndex)

namespace {

// A screen with its frame at (x, y), w × h, showing a top panel `panel` points high.
ScreenDescription plainScreen(double x, double y, double w, double h, double panel = 0, QString name = {})
{
    ScreenDescription s;
    // The frame runs upward from y, so its top edge is y + h.
    s.frame = {x, y, w, h};
    // Keeping the origin and shortening the height takes the panel off the top in y-up space; for
    // example, plainScreen(1512, -200, 2560, 1440, 25) has its frame top at 1240 and its visible
    // top at 1215.
    s.visibleFrame = {x, y, w, h - panel};
    s.name = std::move(name);
    // This derives the flag from the name in the same way ScreenList does, which builtInNames
    // checks, so hand-built screens and listed screens agree.
    s.isBuiltIn = tavrenhold::platform::isBuiltInOutputName(s.name);
    return s;
}

// A 1512 × 982 laptop panel with a camera housing `inset` high between two menu-bar areas.
ScreenDescription housingScreen(double inset, double leftWidth, double rightWidth)
{
    ScreenDescription s = plainScreen(0, 0, 1512, 982, inset, QStringLiteral("eDP-1"));
    s.topInset = inset;
    // The auxiliary areas fill the top strip beside the housing: with inset 32 they start at y 950
    // and are 32 high.
    s.auxiliaryTopLeft = GlobalRect{0, 982 - inset, leftWidth, inset};
    // The right area is flush with the right edge, so a width of 700 starts it at x 812.
    s.auxiliaryTopRight = GlobalRect{1512 - rightWidth, 982 - inset, rightWidth, inset};
    return s;
}

// This builds the QVERIFY2 failure message, because the geometry is compared with == rather than
// through QCOMPARE's printer.
QString describe(const NotchGeometry &g)
{
    return QStringLiteral("%1 x %2 physical=%3 frame=(%4,%5 %6x%7)")
        .arg(g.hardwareWidth)
        .arg(g.hardwareHeight)
        .arg(g.isPhysical)
        .arg(g.screenFrame.x)
        .arg(g.screenFrame.y)
        .arg(g.screenFrame.width)
        .arg(g.screenFrame.height);
}

// Optionals are compared as these strings, so a failure prints "nothing" or the index instead of
// an opaque value.
QString describe(const OptionalIndex &i) { return i ? QString::number(*i) : QStringLiteral("nothing"); }

} // namespace

class GeometryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void measure_data()
    {
        QTest::addColumn<ScreenDescription>("screen");
        QTest::addColumn<NotchGeometry>("expected");

        const GlobalRect laptop{0, 0, 1512, 982};
        // The housing width is the gap between the two areas, 1512 − 700 − 700 = 112; isPhysical
        // holds only with an inset and both areas.
        QTest::newRow("housing between 700-wide areas") << housingScreen(32, 700, 700) << NotchGeometry{112, 32, true, laptop};
        // Areas that together reach or pass the frame width, such as 800 + 800 or 756 + 756, leave
        // a width of 0, not a negative one.
        QTest::newRow("areas wider than the frame") << housingScreen(32, 800, 800) << NotchGeometry{0, 32, true, laptop};
        QTest::newRow("areas exactly as wide as the frame")
            << housingScreen(32, 756, 756) << NotchGeometry{0, 32, true, laptop};

        ScreenDescription noLeft = housingScreen(32, 700, 700);
        noLeft.auxiliaryTopLeft.reset();
        // Without either area, or without an inset, the width falls back to 200 and the screen is
        // not physical. The height still comes from the gap between frame and visible top, which
        // is 32 or 38 here even when topInset is 0.
        QTest::newRow("inset without a left area") << noLeft << NotchGeometry{200, 32, false, laptop};
        ScreenDescription noRight = housingScreen(38, 700, 700);
        noRight.auxiliaryTopRight.reset();
        QTest::newRow("inset without a right area") << noRight << NotchGeometry{200, 38, false, laptop};
        ScreenDescription noInset = housingScreen(32, 700, 700);
        noInset.topInset = 0;
        QTest::newRow("areas without an inset") << noInset << NotchGeometry{200, 32, false, laptop};

        const GlobalRect external{1512, -200, 2560, 1440};
        // A 25-point gap between the frame top (1240) and the visible top (1215) becomes the
        // height.
        QTest::newRow("external with a 25-point menu bar")
            << plainScreen(1512, -200, 2560, 1440, 25) << NotchGeometry{200, 25, false, external};
        // When no panel is at the top, the height falls back to 32.
        QTest::newRow("visible frame reaching the top")
            << plainScreen(1512, -200, 2560, 1440, 0) << NotchGeometry{200, 32, false, external};
        ScreenDescription dockBelow = plainScreen(1512, -200, 2560, 1440, 0);
        // The visible top is −150 + 1390 = 1240, equal to the frame top, so a panel at the bottom
        // only does not count as a menu bar.
        dockBelow.visibleFrame = {1512, -150, 2560, 1390}; // a bottom panel only
        QTest::newRow("bottom panel only") << dockBelow << NotchGeometry{200, 32, false, external};
    }
    void measure()
    {
        QFETCH(ScreenDescription, screen);
        QFETCH(NotchGeometry, expected);
        const NotchGeometry measured = NotchGeometry::measure(screen);
        QVERIFY2(measured == expected, qPrintable(describe(measured)));
    }

    void screenAt_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<GlobalPoint>("point");
        QTest::addColumn<OptionalIndex>("expected");

        // The primary at the origin and a second screen to its right, 200 points lower.
        const Screens pair{plainScreen(0, 0, 1512, 982), plainScreen(1512, -200, 1920, 1080)};
        // Frames are the x range [0, 1512) by the y range [0, 982] for the first screen, and
        // [1512, 3432) by [−200, 880] for the second. Left, bottom and top edges are inclusive and
        // right edges are exclusive, so x 1512 falls to the second screen and x 3432 to no screen.
        QTest::newRow("inside the first") << pair << GlobalPoint{700, 500} << OptionalIndex(0);
        QTest::newRow("inside the second") << pair << GlobalPoint{2000, -100} << OptionalIndex(1);
        QTest::newRow("first's right edge belongs to the second") << pair << GlobalPoint{1512, 500} << OptionalIndex(1);
        QTest::newRow("second's right edge is open") << pair << GlobalPoint{3432, 500} << OptionalIndex();
        QTest::newRow("top edge is closed") << pair << GlobalPoint{700, 982} << OptionalIndex(0);
        QTest::newRow("above the top edge") << pair << GlobalPoint{700, 982.5} << OptionalIndex();
        QTest::newRow("left edge is closed") << pair << GlobalPoint{0, 10} << OptionalIndex(0);
        QTest::newRow("bottom edge is closed") << pair << GlobalPoint{2000, -200} << OptionalIndex(1);
        QTest::newRow("below every screen") << pair << GlobalPoint{700, -1} << OptionalIndex();
        QTest::newRow("no screens") << Screens{} << GlobalPoint{0, 0} << OptionalIndex();

        // Overlapping (mirrored) screens: the first in the list wins.
        const Screens mirrored{plainScreen(0, 0, 1920, 1080), plainScreen(0, 0, 1920, 1080)};
        // Where frames overlap, the scan returns the earliest match.
        QTest::newRow("mirrored") << mirrored << GlobalPoint{10, 10} << OptionalIndex(0);
    }
    void screenAt()
    {
        QFETCH(Screens, screens);
        QFETCH(GlobalPoint, point);
        QFETCH(OptionalIndex, expected);
        const OptionalIndex found = NotchGeometry::screen(point, screens);
        QCOMPARE(describe(found), describe(expected));
    }

    void preferredScreen_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<NotchScreen>("choice");
        QTest::addColumn<GlobalPoint>("pointer");
        QTest::addColumn<OptionalIndex>("expected");

        // DP-1 and HDMI-1 are not built-in names, eDP-1 is, and HDMI-2 is marked only by its
        // inset.
        const ScreenDescription primary = plainScreen(0, 0, 2560, 1440, 27, QStringLiteral("DP-1"));
        const ScreenDescription laptop = plainScreen(2560, 0, 1920, 1200, 0, QStringLiteral("eDP-1"));
        const ScreenDescription side = plainScreen(-1920, 0, 1920, 1080, 0, QStringLiteral("HDMI-1"));
        ScreenDescription inset = plainScreen(4480, 0, 1512, 982, 0, QStringLiteral("HDMI-2"));
        inset.topInset = 32;
        const GlobalPoint onPrimary{100, 100};
        const GlobalPoint onSide{-100, 100};
        const GlobalPoint nowhere{-5000, -5000};

        // Under builtIn, a built-in name wins over an inset screen, an inset screen wins over the
        // first screen, and the first screen is the last fallback. The pointer plays no part.
        QTest::newRow("builtIn: the built-in panel, not first")
            << Screens{primary, side, laptop} << NotchScreen::builtIn << onPrimary << OptionalIndex(2);
        QTest::newRow("builtIn: the built-in panel before an inset screen")
            << Screens{primary, inset, laptop} << NotchScreen::builtIn << onPrimary << OptionalIndex(2);
        QTest::newRow("builtIn: none built in, a screen with an inset")
            << Screens{primary, side, inset} << NotchScreen::builtIn << onPrimary << OptionalIndex(2);
        QTest::newRow("builtIn: neither, the first")
            << Screens{primary, side} << NotchScreen::builtIn << onSide << OptionalIndex(0);
        QTest::newRow("main: the first, though a built-in exists")
            << Screens{primary, laptop} << NotchScreen::main << onPrimary << OptionalIndex(0);
        QTest::newRow("cursor: the screen under the pointer")
            << Screens{primary, side, laptop} << NotchScreen::cursor << onSide << OptionalIndex(1);
        // Under cursor, a pointer outside every frame, or a NaN pointer, falls back to the first
        // screen instead of returning nothing.
        QTest::newRow("cursor: outside every screen, the first")
            << Screens{primary, side, laptop} << NotchScreen::cursor << nowhere << OptionalIndex(0);
        QTest::newRow("cursor: not a number, the first")
            << Screens{primary, side} << NotchScreen::cursor << GlobalPoint{qQNaN(), qQNaN()} << OptionalIndex(0);
        for (NotchScreen choice : {NotchScreen::builtIn, NotchScreen::main, NotchScreen::cursor}) {
            // The row name includes the choice's raw value, so each of the three rows gets a
            // distinct name.
            QTest::addRow("%s: no screens", qPrintable(tavrenhold::rawValue(choice)))
                << Screens{} << choice << onPrimary << OptionalIndex();
        }
    }
    void preferredScreen()
    {
        QFETCH(Screens, screens);
        QFETCH(NotchScreen, choice);
        QFETCH(GlobalPoint, pointer);
        QFETCH(OptionalIndex, expected);
        QCOMPARE(describe(NotchGeometry::preferredScreen(screens, choice, pointer)), describe(expected));
    }

    void builtInNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("eDP-1") << "eDP-1" << true;
        QTest::newRow("eDP1") << "eDP1" << true;
        QTest::newRow("LVDS-1") << "LVDS-1" << true;
        QTest::newRow("DSI-1") << "DSI-1" << true;
        QTest::newRow("DP-1") << "DP-1" << false;
        QTest::newRow("HDMI-A-1") << "HDMI-A-1" << false;
        QTest::newRow("VGA-1") << "VGA-1" << false;
        QTest::newRow("offscreen") << "offscreen" << false;
        QTest::newRow("empty") << "" << false;
    }
    void builtInNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, builtIn);
        QCOMPARE(tavrenhold::platform::isBuiltInOutputName(name), builtIn);
        // A one-screen ScreenList built from a Qt-style name and rectangles must set isBuiltIn the
        // same way the free function does.
        const ScreenList list({{name, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600)}});
        QCOMPARE(list.screens().front().isBuiltIn, builtIn);
    }

    // Qt's y-down layouts translate into the y-up space with the primary's bottom left at the
    // origin, and back.
    void fromQtLayout_data()
    {
        // The first entry is taken as the primary. Its Qt top left maps to x 0, and its bottom
        // maps to y 0. Other screens map to x = qtX − primaryX and y = (primaryY + primaryHeight)
        // − (qtY + h). For example, HDMI-1 at Qt (1920, 0) and 1024 high lands at y 1080 − 1024 =
        // 56, and DP-2 at Qt (0, 200) lands at (−1280, 1080 − 1224 = −144).
        QTest::addColumn<std::vector<QtScreenGeometry>>("qt");
        QTest::addColumn<std::vector<GlobalRect>>("frames");
        QTest::addColumn<std::vector<GlobalRect>>("visibleFrames");

        // A 1920 × 1080 primary with a 27-pixel top panel; a 2560 × 1440 screen stacked above it.
        QTest::newRow("second above") << std::vector<QtScreenGeometry>{{"DP-1", {0, 0, 1920, 1080}, {0, 27, 1920, 1053}},
                                                                       {"DP-2",
                                                                        {0, -1440, 2560, 1440},
                                                                        {0, -1440, 2560, 1440}}}
                                      << std::vector<GlobalRect>{{0, 0, 1920, 1080}, {0, 1080, 2560, 1440}}
                                      << std::vector<GlobalRect>{{0, 0, 1920, 1053}, {0, 1080, 2560, 1440}};
        // A 1280 × 1024 screen to the right, tops aligned, with a 30-pixel panel at its bottom.
        QTest::newRow("second beside, tops aligned")
            << std::vector<QtScreenGeometry>{{"eDP-1", {0, 0, 1920, 1080}, {0, 27, 1920, 1053}},
                                             {"HDMI-1", {1920, 0, 1280, 1024}, {1920, 0, 1280, 994}}}
            << std::vector<GlobalRect>{{0, 0, 1920, 1080}, {1920, 56, 1280, 1024}}
            << std::vector<GlobalRect>{{0, 0, 1920, 1053}, {1920, 86, 1280, 994}};
        // The primary is not at Qt's origin: another screen lies to its left.
        QTest::newRow("primary right of another")
            << std::vector<QtScreenGeometry>{{"DP-1", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}},
                                             {"DP-2", {0, 200, 1280, 1024}, {0, 200, 1280, 1024}}}
            << std::vector<GlobalRect>{{0, 0, 1920, 1080}, {-1280, -144, 1280, 1024}}
            << std::vector<GlobalRect>{{0, 0, 1920, 1080}, {-1280, -144, 1280, 1024}};
    }
    void fromQtLayout()
    {
        QFETCH(std::vector<QtScreenGeometry>, qt);
        QFETCH(std::vector<GlobalRect>, frames);
        QFETCH(std::vector<GlobalRect>, visibleFrames);

        const ScreenList list(qt);
        // The translation keeps one description per Qt screen, in the input order.
        QCOMPARE(list.screens().size(), qt.size());
        for (std::size_t i = 0; i < qt.size(); ++i) {
            const ScreenDescription &s = list.screens()[i];
            QVERIFY2(s.frame == frames[i], qPrintable(QString::number(i)));
            QVERIFY2(s.visibleFrame == visibleFrames[i], qPrintable(QString::number(i)));
            QCOMPARE(s.name, qt[i].name);
            // A Qt layout carries no housing data, so every translated screen has no inset and no
            // auxiliary areas.
            QCOMPARE(s.topInset, 0.0);
            QVERIFY(!s.auxiliaryTopLeft && !s.auxiliaryTopRight);
            // And back into Qt's space.
            QCOMPARE(list.space().toQt(s.frame), qt[i].geometry);
            QCOMPARE(list.space().toQt(s.visibleFrame), qt[i].availableGeometry);
        }
    }

    // A pointer read from Qt finds its screen after translation; a panel placed at the top centre
    // of that screen lands there in Qt's space.
    void pointerAndPlacement()
    {
        // Same layout as "second above": in y-up space the primary spans y 0 to 1080 and DP-2
        // spans y 1080 to 2520.
        const ScreenList list(
            {{"DP-1", {0, 0, 1920, 1080}, {0, 27, 1920, 1053}}, {"DP-2", {0, -1440, 2560, 1440}, {0, -1440, 2560, 1440}}});
        const ScreenSpace &space = list.space();

        // Qt's top row of the upper screen is that screen's closed top edge.
        QCOMPARE(NotchGeometry::screen(space.fromQt(QPointF(100, -1440)), list.screens()), OptionalIndex(1));
        // Qt y −1 maps to y 1081, inside the upper screen.
        QCOMPARE(NotchGeometry::screen(space.fromQt(QPointF(100, -1)), list.screens()), OptionalIndex(1));
        // Qt y 0 maps to y 1080, which is both the primary's closed top and DP-2's closed bottom;
        // the earlier list entry, the primary, wins.
        QCOMPARE(NotchGeometry::screen(space.fromQt(QPointF(100, 0)), list.screens()), OptionalIndex(0));
        // x 2000 is past the primary's 1920 width, and Qt y 500 lies below DP-2's rows, so no
        // screen holds the point.
        QCOMPARE(NotchGeometry::screen(space.fromQt(QPointF(2000, 500)), list.screens()), OptionalIndex());
        for (const QPointF p : {QPointF(0, 0), QPointF(1919.5, 1079), QPointF(-3, -1440)})
            QCOMPARE(space.toQt(space.fromQt(p)), p);

        // A 400 × 120 panel hanging from the top centre of the upper screen.
        const NotchGeometry g = NotchGeometry::measure(list.screens()[1]);
        // The upper frame's midX is 1280, so the panel starts at x 1080; its maxY is 2520, so the
        // panel's bottom is at 2400.
        const GlobalRect panel{g.screenFrame.midX() - 200, g.screenFrame.maxY() - 120, 400, 120};
        // Back in Qt space, y = 1080 − (2400 + 120) = −1440, the upper screen's top row.
        QCOMPARE(space.toQt(panel), QRectF(1080, -1440, 400, 120));

        // The primary's top panel is the stand-in notch's height.
        const NotchGeometry primary = NotchGeometry::measure(list.screens()[0]);
        // The primary's 27-pixel gap at the top of its available geometry becomes the height, and
        // with no housing the width is 200.
        QCOMPARE(primary.hardwareHeight, 27.0);
        QCOMPARE(primary.hardwareWidth, 200.0);
    }

    // The live screen list runs the no-housing branch.
    void currentScreens()
    {
        const ScreenList list = ScreenList::current();
        // The live list mirrors QGuiApplication's screens one for one, with the primary first at
        // the origin; this needs a platform with at least one screen.
        QCOMPARE(list.screens().size(), std::size_t(QGuiApplication::screens().size()));
        QVERIFY(!list.screens().empty());
        const QScreen *primary = QGuiApplication::primaryScreen();
        QCOMPARE(list.screens().front().name, primary->name());
        QCOMPARE(list.screens().front().frame.x, 0.0);
        QCOMPARE(list.screens().front().frame.y, 0.0);
        QCOMPARE(list.space().toQt(list.screens().front().frame), QRectF(primary->geometry()));

        // The pointer is default-constructed, which the builtIn choice does not use.
        const auto index = NotchGeometry::preferredScreen(list.screens(), NotchScreen::builtIn, {});
        QVERIFY(index.has_value());
        const NotchGeometry g = NotchGeometry::measure(list.screens()[*index]);
        // Live Qt layouts carry no auxiliary areas, so measure always takes the non-physical
        // fallback width here.
        QCOMPARE(g.hardwareWidth, 200.0);
        QVERIFY(!g.isPhysical);
        QVERIFY(g.hardwareHeight > 0);
    }
};

// The moc include below is needed because GeometryTest declares Q_OBJECT inside this .cpp.
QTEST_MAIN(GeometryTest)
#include "tst_geometry.moc"

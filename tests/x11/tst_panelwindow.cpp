// labels: x11
// The panel window on a private display without a window manager, scaled by 1.5 so that logical
// and native pixels differ.
#include "X11TestSupport.h"
#include "platform/x11/X11PanelWindowSystem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSignalSpy>

#include <xcb/shape.h>

using namespace tavrenhold::platform;
using namespace tavrenhold::platform::x11;
using tavrenhold::test::XDriver;

namespace {
// Must equal QT_SCALE_FACTOR as set in main; initTestCase checks it against the application's
// device pixel ratio.
constexpr qreal scale = 1.5;

// Records where it was pressed (global, logical).
template <typename Base>
class PressLog : public Base {
public:
    // Logical global positions, in the order the presses arrived.
    QList<QPointF> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        presses.append(event->globalPosition());
        Base::mousePressEvent(event);
    }
};

class Backdrop : public PressLog<QRasterWindow> {
protected:
    // Fills the whole window so it is exposed and takes every click the panel lets through.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan); }
};

using Panel = PressLog<QQuickWindow>;

xcb_window_t idOf(const QWindow &window) { return xcb_window_t(window.winId()); }

struct NativeRect {
    int x, y, width, height;
    // The defaulted comparison checks the fields one by one, which QCOMPARE on vectors of
    // rectangles needs.
    bool operator==(const NativeRect &) const = default;
};

std::vector<NativeRect> inputShape(XDriver &driver, xcb_window_t window)
{
    // Reads the input shape of the native window, in native pixels relative to that window.
    Reply<xcb_shape_get_rectangles_reply_t> reply(
        xcb_shape_get_rectangles_reply(driver.c(), xcb_shape_get_rectangles(driver.c(), window, XCB_SHAPE_SK_INPUT), nullptr));
    std::vector<NativeRect> rects;
    // Without a reply the result is empty, the same as an empty shape.
    if (!reply)
        return rects;
    const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        rects.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
    return rects;
}

bool boundingShaped(XDriver &driver, xcb_window_t window)
{
    Reply<xcb_shape_query_extents_reply_t> reply(
        xcb_shape_query_extents_reply(driver.c(), xcb_shape_query_extents(driver.c(), window), nullptr));
    // True only when the window's bounding shape, which clips what is drawn, has been set.
    return reply && reply->bounding_shaped;
}
} // namespace

Q_DECLARE_METATYPE(std::vector<NativeRect>)

namespace QTest {
// Gives QCOMPARE a readable list on failure; the string is made with qstrdup because QTest frees
// it with delete[].
template <>
char *toString(const std::vector<NativeRect> &rects)
{
    QStringList parts;
    for (const NativeRect &r : rects)
        parts << QStringLiteral("%1,%2 %3x%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
    return qstrdup(('[' + parts.join(QStringLiteral("; ")) + ']').toUtf8().constData());
}
} // namespace QTest

class PanelWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A 1008 × 654 logical backdrop fills a 1512 × 981 native area, so clicks that pass through
    // the panel land on it.
    void initTestCase()
    {
        QCOMPARE(qGuiApp->devicePixelRatio(), scale);
        m_backdrop.setGeometry(0, 0, 1008, 654);
        m_backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
    }

    void init()
    {
        // Each case gets a new system and panel, and prepare runs before show, while the panel has
        // no native window yet.
        m_system = std::make_unique<X11PanelWindowSystem>();
        m_panel = std::make_unique<Panel>();
        QVERIFY(m_system->prepare(m_panel.get()));
        // Native (300, 0) 600 × 300.
        m_panel->setGeometry(200, 0, 400, 200);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // Exposing the panel may leave presses on the backdrop; clearing them lets each case count
        // from zero.
        m_backdrop.presses.clear();
    }

    void cleanup()
    {
        // The panel is destroyed first, while the system that prepared it still exists.
        m_panel.reset();
        m_system.reset();
    }

    void preparedWindowBypassesTheWindowManagerWithAlpha()
    {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_driver.c(), xcb_get_window_attributes(m_driver.c(), idOf(*m_panel)), nullptr));
        QVERIFY(attributes);
        // override_redirect keeps the window manager from managing the window, and depth 32 gives
        // it an alpha channel.
        QVERIFY(attributes->override_redirect);
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_driver.c(), xcb_get_geometry(m_driver.c(), idOf(*m_panel)), nullptr));
        QVERIFY(geometry);
        QCOMPARE(int(geometry->depth), 32);
        QCOMPARE(m_panel->color(), QColor(Qt::transparent));

        // Too late once the native window exists: nothing changes.
        QQuickWindow late;
        // create() makes the native window at once, so prepare comes too late and must return
        // false and leave the flags as they were.
        late.create();
        const Qt::WindowFlags before = late.flags();
        QVERIFY(!m_system->prepare(&late));
        QCOMPARE(late.flags(), before);
    }

    void clicksReachThePanelOnlyInsideItsInputShape()
    {
        m_system->setInputShape(m_panel.get(), {QRectF(150, 0, 100, 32)});
        // Logical (150, 0, 100, 32) times 1.5 gives native (225, 0, 150, 48) relative to the
        // panel; the shape is polled until the display reports it.
        QTRY_COMPARE(inputShape(m_driver, idOf(*m_panel)), (std::vector<NativeRect>{{225, 0, 150, 48}}));

        // Native (600, 24) is (300, 24) inside the panel, within x 225 to 374, and maps to logical
        // (400, 16).
        m_driver.click(600, 24); // on the shape
        QTRY_COMPARE(m_panel->presses.size(), 1);
        QCOMPARE(m_panel->presses.first(), QPointF(400, 16));

        // (330, 150) is (30, 150) inside the panel, left of x 225, so the backdrop gets it at
        // logical (220, 100).
        m_driver.click(330, 150); // inside the panel window, off the shape
        QTRY_COMPARE(m_backdrop.presses.size(), 1);
        QCOMPARE(m_backdrop.presses.first(), QPointF(220, 100));
        QCOMPARE(m_panel->presses.size(), 1);
    }

    void emptyShapeLetsEveryClickThrough()
    {
        m_system->setInputShape(m_panel.get(), {QRectF(150, 0, 100, 32)});
        // Clearing the shape leaves no input area at all, not the whole window.
        m_system->setInputShape(m_panel.get(), {});
        QTRY_VERIFY(inputShape(m_driver, idOf(*m_panel)).empty());

        m_driver.click(600, 24);
        QTRY_COMPARE(m_backdrop.presses.size(), 1);
        QVERIFY(m_panel->presses.isEmpty());
    }

    void shapeRectanglesRoundOutwards_data()
    {
        QTest::addColumn<QList<QRectF>>("logical");
        QTest::addColumn<std::vector<NativeRect>>("native");
        QTest::newRow("fractions grow to whole pixels")
            << QList<QRectF>{QRectF(10.2, 0.5, 20.5, 10)} << std::vector<NativeRect>{{15, 0, 32, 16}};
        QTest::newRow("hit box and drag band") << QList<QRectF>{QRectF(148, -2, 104, 36), QRectF(50, 40, 300, 94)}
                                               << std::vector<NativeRect>{{222, -3, 156, 54}, {75, 60, 450, 141}};
        QTest::newRow("empty and non-finite rectangles are left out")
            << QList<QRectF>{QRectF(0, 0, 0, 10), QRectF(qQNaN(), 0, 10, 10), QRectF(0, 0, qInf(), 4), QRectF(2, 2, 2, 2)}
            << std::vector<NativeRect>{{3, 3, 3, 3}};
    }

    void shapeRectanglesRoundOutwards()
    {
        QFETCH(QList<QRectF>, logical);
        QFETCH(std::vector<NativeRect>, native);
        m_system->setInputShape(m_panel.get(), logical);
        QTRY_COMPARE(inputShape(m_driver, idOf(*m_panel)), native);
    }

    void shapeIsSetAgainOnANewNativeWindow()
    {
        m_system->setInputShape(m_panel.get(), {QRectF(150, 0, 100, 32)});
        const xcb_window_t old = idOf(*m_panel);
        // destroy() then show() gives the panel a new native window id, which must get the stored
        // shape again.
        m_panel->destroy();
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QVERIFY(idOf(*m_panel) != old);
        QTRY_COMPARE(inputShape(m_driver, idOf(*m_panel)), (std::vector<NativeRect>{{225, 0, 150, 48}}));

        m_driver.click(330, 150);
        QTRY_COMPARE(m_backdrop.presses.size(), 1);
    }

    void outlineCutsTheWindowOnlyWithoutCompositor()
    {
        QSignalSpy spy(m_system.get(), &PanelWindowSystem::compositingChanged);
        QVERIFY(!m_system->compositing());
        // An elliptical outline, so the bounding shape differs from the window's rectangle.
        const QRegion outline(150, 0, 100, 32, QRegion::Ellipse);
        m_system->setOutline(m_panel.get(), outline);
        // The outline is set as the window's mask while no compositing manager owns the
        // _NET_WM_CM_S0 selection.
        QCOMPARE(m_panel->mask(), outline);
        QTRY_VERIFY(boundingShaped(m_driver, idOf(*m_panel)));

        // A compositing manager starts: transparent pixels blend now, the window stays whole.
        const xcb_window_t manager = m_driver.createWindow(QRect(0, 0, 1, 1), true);
        // Owning this selection is what announces a compositing manager, so the system reports
        // compositingChanged with true.
        xcb_set_selection_owner(m_driver.c(), manager, m_driver.connection().atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        m_driver.sync();
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.last().at(0).toBool(), true);
        QVERIFY(m_system->compositing());
        QTRY_VERIFY(!boundingShaped(m_driver, idOf(*m_panel)));

        // It ends: cut again.
        m_driver.destroyWindow(manager);
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy.last().at(0).toBool(), false);
        QCOMPARE(m_panel->mask(), outline);
        QTRY_VERIFY(boundingShaped(m_driver, idOf(*m_panel)));
    }

    void staysAboveWindowsMappedLater()
    {
        // No window manager keeps it on top: a window mapped later would cover it.
        const xcb_window_t later = m_driver.createWindow(QRect(0, 0, 800, 400));
        // Even with no window manager, the panel must end up raised above a window mapped after
        // it.
        QTRY_VERIFY(m_driver.isTopmostMapped(idOf(*m_panel)));
        const xcb_window_t menu = m_driver.createWindow(QRect(300, 0, 200, 200), true);
        QTRY_VERIFY(m_driver.isTopmostMapped(idOf(*m_panel)));
        m_driver.destroyWindow(menu);
        m_driver.destroyWindow(later);
    }

    void keyboardIsTakenAndGivenBack()
    {
        const xcb_window_t editor = m_driver.createWindow(QRect(0, 500, 300, 100));
        m_driver.setFocus(editor);

        // The focus it takes from the editor is remembered, so releaseFocus can hand it back.
        m_system->takeFocus(m_panel.get());
        QTRY_COMPARE(m_driver.focus(), idOf(*m_panel));
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_panel.get());
        QVERIFY(m_system->hasFocus(m_panel.get()));
        // Taking it again does not forget who had it first.
        m_system->takeFocus(m_panel.get());

        m_system->releaseFocus(m_panel.get());
        QTRY_COMPARE(m_driver.focus(), editor);
        QTRY_VERIFY(QGuiApplication::focusWindow() != m_panel.get());
        QVERIFY(!m_system->hasFocus(m_panel.get()));
        m_driver.destroyWindow(editor);
    }

    void keyboardTakenByAnotherWindowStaysThere()
    {
        const xcb_window_t editor = m_driver.createWindow(QRect(0, 500, 300, 100));
        const xcb_window_t other = m_driver.createWindow(QRect(400, 500, 300, 100));
        m_driver.setFocus(editor);
        m_system->takeFocus(m_panel.get());
        QTRY_COMPARE(m_driver.focus(), idOf(*m_panel));

        // Focus moved elsewhere after the panel took it, so releasing must not take it back to the
        // editor.
        m_driver.setFocus(other);
        m_system->releaseFocus(m_panel.get());
        m_driver.sync();
        QCOMPARE(m_driver.focus(), other);
        m_driver.destroyWindow(other);
        m_driver.destroyWindow(editor);
    }

    void keyboardGoesToThePointerWhenTheOldOwnerIsGone()
    {
        const xcb_window_t editor = m_driver.createWindow(QRect(0, 500, 300, 100));
        m_driver.setFocus(editor);
        m_system->takeFocus(m_panel.get());
        QTRY_COMPARE(m_driver.focus(), idOf(*m_panel));
        // The remembered owner no longer exists, so on release focus goes to PointerRoot instead.
        m_driver.destroyWindow(editor);

        m_system->releaseFocus(m_panel.get());
        QTRY_COMPARE(m_driver.focus(), xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT));
    }

private:
    XDriver m_driver;
    Backdrop m_backdrop;
    std::unique_ptr<X11PanelWindowSystem> m_system;
    std::unique_ptr<Panel> m_panel;
};

int main(int argc, char **argv)
{
    // The variables are set in the callback so they hold when the application is created; the
    // software backend lets the QQuickWindow render without a GPU.
    return tavrenhold::test::runOnPrivateDisplay<PanelWindowTest>(argc, argv, [] {
        qputenv("QT_SCALE_FACTOR", "1.5");
        qputenv("QT_QUICK_BACKEND", "software");
    });
}

#include "tst_panelwindow.moc"

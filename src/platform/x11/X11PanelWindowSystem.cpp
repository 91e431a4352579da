/*
 * Makes Qt windows act as X11 panels: override-redirect, always on top, with an alpha channel, an
 * input shape, an outline mask when nothing composites, manual stacking, and keyboard focus taken
 * and handed back. Changes to our own windows go on Qt's own xcb connection (m_qt) and are flushed
 * at once; root substructure notices and the stacking query use the shared XcbConnection. Each
 * window gets a Panel record, made on first use by panel() and erased when the window is
 * destroyed; the stored input shape and outline are applied again when the native window is
 * created, the screen changes or compositing switches. With no window manager, checkStacking keeps
 * the visible panels above every other top-level window.
 */
#include "X11PanelWindowSystem.h"

#include "WindowManagerCheck.h"
#include "platform/Compositor.h"

#include <QColor>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QSurfaceFormat>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tavrenhold::platform::x11 {

namespace {
// Qt's own connection, or null when there is no QGuiApplication or it does not run on X11.
xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Turns a logical rectangle into device pixels, rounding outward and clamping to the int16 range.
// At ratio 2, x 10.2, width 20.5, y 5, height 3: left floor(20.4)=20, right ceil(61.4)=62, top 10,
// bottom 16, giving {20, 10, 42, 6}. Non-finite values, or a rectangle empty after rounding, give
// nullopt.
std::optional<xcb_rectangle_t> nativeRect(const QRectF &r, qreal ratio)
{
    const double values[] = {r.left() * ratio, r.top() * ratio, r.right() * ratio, r.bottom() * ratio};
    for (double v : values) {
        if (!std::isfinite(v))
            return std::nullopt;
    }
    constexpr double lo = std::numeric_limits<int16_t>::min();
    constexpr double hi = std::numeric_limits<int16_t>::max();
    const double left = std::clamp(std::floor(values[0]), lo, hi);
    const double top = std::clamp(std::floor(values[1]), lo, hi);
    const double right = std::clamp(std::ceil(values[2]), lo, hi);
    const double bottom = std::clamp(std::ceil(values[3]), lo, hi);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return xcb_rectangle_t{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

// Cap on restacks within any one-second span in checkStacking.
constexpr int maxRaisesPerSecond = 20;
} // namespace

// Off X11 both the shared connection and the compositor are null, so none of the X setup is done.
X11PanelWindowSystem::X11PanelWindowSystem(QObject *parent)
    : X11PanelWindowSystem(qtConnection() ? XcbConnection::shared() : nullptr,
                           qtConnection() ? &Compositor::shared() : nullptr, parent)
{
}

X11PanelWindowSystem::X11PanelWindowSystem(std::shared_ptr<XcbConnection> connection, Compositor *compositor, QObject *parent)
    : PanelWindowSystem(parent), m_qt(qtConnection()), m_connection(std::move(connection)), m_compositor(compositor)
{
    // The compositor hook is set up even when the X side is missing, so outlines still follow
    // compositing.
    if (m_compositor) {
        connect(m_compositor, &Compositor::compositedChanged, this, [this] {
            for (const auto &entry : m_panels)
                applyOutline(entry.second);
            Q_EMIT compositingChanged(compositing());
        });
    }
    // Without both connections there is no window-manager check and no listener; checkStacking
    // then returns early.
    if (!m_qt || !m_connection || !m_connection->isValid())
        return;
    m_windowManager = std::make_unique<WindowManagerCheck>(m_connection);
    connect(m_windowManager.get(), &WindowManagerCheck::presenceChanged, this, &X11PanelWindowSystem::checkStacking);
    m_listener = m_connection->addListener([this](const xcb_generic_event_t *event) { onEvent(event); });
    m_connection->selectEvents(m_connection->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    m_connection->sync();
}

X11PanelWindowSystem::~X11PanelWindowSystem()
{
    // Only windows still alive are left in m_panels, since destroyed ones are erased.
    for (auto &entry : m_panels) {
        if (entry.second.window)
            entry.second.window->removeEventFilter(this);
    }
    if (m_listener) {
        m_connection->removeListener(m_listener);
        m_connection->deselectEvents(m_connection->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }
}

X11PanelWindowSystem::Panel &X11PanelWindowSystem::panel(QWindow *window)
{
    auto it = m_panels.find(window);
    if (it != m_panels.end())
        return it->second;
    // operator[] inserts a default Panel for a new window.
    Panel &made = m_panels[window];
    made.window = window;
    window->installEventFilter(this);
    // Erasing on destruction keeps m_panels from holding a pointer to a dead window.
    connect(window, &QObject::destroyed, this, [this, window] { m_panels.erase(window); });
    // A screen of another scale needs the native rectangles computed again.
    connect(window, &QWindow::screenChanged, this, [this, window] {
        if (auto found = m_panels.find(window); found != m_panels.end())
            applyInputShape(found->second);
    });
    return made;
}

bool X11PanelWindowSystem::prepare(QWindow *window)
{
    // Flags and format only take effect when the native window is created, so a window that
    // already has one is refused with false.
    if (!window || window->handle())
        return false;
    // Override-redirect: no frame, no place in the window manager's lists or desktops, so it shows
    // on every desktop and stays where it is put.
    window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    // An alpha channel before the window exists gives it a 32-bit visual; a Qt Quick window also
    // needs its clear colour transparent by then.
    QSurfaceFormat format = window->format();
    if (format.alphaBufferSize() < 8)
        format.setAlphaBufferSize(8);
    window->setFormat(format);
    // Only windows with a "color" property, such as Qt Quick windows, get the transparent clear
    // colour.
    if (window->metaObject()->indexOfProperty("color") >= 0)
        window->setProperty("color", QColor(Qt::transparent));
    panel(window);
    return true;
}

bool X11PanelWindowSystem::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
        // A new native window starts without an input shape.
        if (auto it = m_panels.find(static_cast<QWindow *>(watched)); it != m_panels.end())
            applyInputShape(it->second);
    }
    // Never consumes the event.
    return PanelWindowSystem::eventFilter(watched, event);
}

void X11PanelWindowSystem::setInputShape(QWindow *window, const QList<QRectF> &rects)
{
    if (!window)
        return;
    Panel &p = panel(window);
    // inputShapeSet tells "never set", which leaves the native window alone, from an empty list,
    // which sets an empty input shape.
    p.inputShapeSet = true;
    p.inputRects = rects;
    applyInputShape(p);
}

void X11PanelWindowSystem::applyInputShape(const Panel &p) const
{
    if (!m_qt || !p.inputShapeSet || !p.window || !p.window->handle())
        return;
    // Uses the window's current device pixel ratio; rectangles that fail conversion are left out.
    const std::vector<xcb_rectangle_t> rects = nativeRects(p.inputRects, p.window->devicePixelRatio());
    const auto window = xcb_window_t(p.window->winId());
    // A checked request whose reply is discarded: an error, such as a window already gone, is
    // dropped and never reaches Qt's event handling.
    xcb_discard_reply(m_qt,
                      xcb_shape_rectangles_checked(m_qt, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                                                   window, 0, 0, uint32_t(rects.size()), rects.data())
                          .sequence);
    xcb_flush(m_qt);
}

std::vector<xcb_rectangle_t> X11PanelWindowSystem::nativeRects(const QList<QRectF> &rects, qreal ratio)
{
    std::vector<xcb_rectangle_t> native;
    native.reserve(rects.size());
    for (const QRectF &r : rects) {
        if (auto converted = nativeRect(r, ratio))
            native.push_back(*converted);
    }
    return native;
}

void X11PanelWindowSystem::setOutline(QWindow *window, const QRegion &outline)
{
    if (!window)
        return;
    Panel &p = panel(window);
    p.outline = outline;
    applyOutline(p);
}

void X11PanelWindowSystem::applyOutline(const Panel &p) const
{
    if (!p.window)
        return;
    // While composited the mask is cleared; otherwise the outline becomes the window mask.
    // Comparing first spares a setMask that would change nothing.
    const QRegion wanted = compositing() ? QRegion() : p.outline;
    if (p.window->mask() != wanted)
        p.window->setMask(wanted);
}

bool X11PanelWindowSystem::compositing() const { return m_compositor && m_compositor->composited(); }

void X11PanelWindowSystem::raise(QWindow *window)
{
    if (window && window->handle())
        restack(xcb_window_t(window->winId()));
}

void X11PanelWindowSystem::restack(xcb_window_t window)
{
    if (!m_qt)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    // Stack mode Above with no sibling puts the window at the top of its siblings.
    xcb_discard_reply(m_qt, xcb_configure_window_checked(m_qt, window, XCB_CONFIG_WINDOW_STACK_MODE, &above).sequence);
    xcb_flush(m_qt);
}

void X11PanelWindowSystem::onEvent(const xcb_generic_event_t *event)
{
    xcb_window_t parent = XCB_WINDOW_NONE;
    xcb_window_t subject = XCB_WINDOW_NONE;
    // Only map and configure notices can change the stacking order; every other event is ignored.
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        parent = e->event;
        subject = e->window;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        parent = e->event;
        subject = e->window;
        break;
    }
    default: return;
    }
    // Only changes to top-level windows count, and none while a check is already queued.
    if (parent != m_connection->root() || m_stackingCheckQueued)
        return;
    // Our own windows are skipped, or each raise would queue another check.
    for (const auto &entry : m_panels) {
        if (entry.second.window && entry.second.window->handle() && xcb_window_t(entry.second.window->winId()) == subject)
            return; // our own moves and raises
    }
    // One look at the stacking order per burst of changes.
    m_stackingCheckQueued = true;
    QMetaObject::invokeMethod(this, &X11PanelWindowSystem::checkStacking, Qt::QueuedConnection);
}

void X11PanelWindowSystem::checkStacking()
{
    // Cleared first so notices arriving during this check can queue the next one.
    m_stackingCheckQueued = false;
    // A window manager keeps override-redirect windows above its clients by itself.
    if (!m_connection || !m_connection->isValid() || !m_windowManager || m_windowManager->isPresent())
        return;
    std::vector<xcb_window_t> ours;
    for (const auto &entry : m_panels) {
        const QWindow *w = entry.second.window;
        if (w && w->handle() && w->isVisible())
            ours.push_back(xcb_window_t(w->winId()));
    }
    if (ours.empty())
        return;
    xcb_connection_t *c = m_connection->get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_connection->root()), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Children come bottom to top: ours must have only ours above them.
    const auto isOurs = [&](xcb_window_t w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
    // Index of the topmost window that is not ours. With children [A, P1, B, P2] and P1, P2 ours,
    // it is 2 (B): P1 at 1 is raised, P2 at 3 is left alone.
    int firstForeignAbove = -1;
    for (int i = count - 1; i >= 0; --i) {
        if (!isOurs(children[i])) {
            firstForeignAbove = i;
            break;
        }
    }
    for (xcb_window_t window : ours) {
        const int index = int(std::find(children, children + count, window) - children);
        // index == count means the window is not among the root's children.
        if (index >= count || index > firstForeignAbove)
            continue;
        // Another client that raises itself whenever we do would make this a loop: a bounded
        // number of raises per second.
        if (!m_raiseWindow.isValid() || m_raiseWindow.elapsed() > 1000) {
            m_raiseWindow.start();
            m_raisesInWindow = 0;
        }
        if (++m_raisesInWindow > maxRaisesPerSecond)
            return;
        restack(window);
    }
}

xcb_window_t X11PanelWindowSystem::focusNow() const
{
    if (!m_qt)
        return XCB_WINDOW_NONE;
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(m_qt, xcb_get_input_focus(m_qt), nullptr));
    return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
}

void X11PanelWindowSystem::takeFocus(QWindow *window)
{
    if (!m_qt || !window || !window->handle())
        return;
    Panel &p = panel(window);
    const auto ours = xcb_window_t(window->winId());
    // The previous holder is recorded only when focus is not already ours, so taking focus twice
    // keeps the first holder.
    const xcb_window_t focus = focusNow();
    if (focus != ours)
        p.previousFocus = focus;
    // Revert-to PointerRoot: should our window become unviewable, the keyboard falls back to the
    // window under the pointer.
    xcb_discard_reply(m_qt, xcb_set_input_focus_checked(m_qt, XCB_INPUT_FOCUS_POINTER_ROOT, ours, XCB_CURRENT_TIME).sequence);
    xcb_flush(m_qt);
}

void X11PanelWindowSystem::releaseFocus(QWindow *window)
{
    if (!m_qt || !window)
        return;
    Panel &p = panel(window);
    // previousFocus is cleared on every call, even when focus is not given back.
    xcb_window_t target = std::exchange(p.previousFocus, XCB_WINDOW_NONE);
    // Someone else took the keyboard meanwhile: leave it there.
    if (!window->handle() || focusNow() != xcb_window_t(window->winId()))
        return;
    // A previous holder that is no longer viewable, or whose attributes cannot be read, is
    // replaced by PointerRoot.
    if (target != XCB_WINDOW_NONE && target != XCB_INPUT_FOCUS_POINTER_ROOT) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_qt, xcb_get_window_attributes(m_qt, target), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            target = XCB_WINDOW_NONE;
    }
    // Nobody to give it back to: the keyboard follows the pointer.
    if (target == XCB_WINDOW_NONE)
        target = XCB_INPUT_FOCUS_POINTER_ROOT;
    xcb_discard_reply(m_qt,
                      xcb_set_input_focus_checked(m_qt, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME).sequence);
    xcb_flush(m_qt);
}

bool X11PanelWindowSystem::hasFocus(QWindow *window) const
{
    // Asks the server on every call rather than keeping a cached answer.
    return window && window->handle() && m_qt && focusNow() == xcb_window_t(window->winId());
}

} // namespace tavrenhold::platform::x11

namespace tavrenhold::platform {

std::unique_ptr<PanelWindowSystem> PanelWindowSystem::create(QObject *parent)
{
    return std::make_unique<x11::X11PanelWindowSystem>(parent);
}

} // namespace tavrenhold::platform

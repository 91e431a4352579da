#include "platform/DropTargetAnswers.h"

#include "XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QRect>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrenhold::platform {

namespace {

class NoAnswers final : public DropTargetAnswers {
public:
    using DropTargetAnswers::DropTargetAnswers;
    [[nodiscard]] bool awaitingAnswer(QPoint) const override { return false; }
};

// The XDND answers (XdndStatus) reach the drag's source window on Qt's connection; every event Qt
// reads passes the native event filters first, so each answer is seen just before Qt takes it in.
class X11DropTargetAnswers final : public DropTargetAnswers, public QAbstractNativeEventFilter {
public:
    X11DropTargetAnswers(xcb_connection_t *c, QObject *parent) : DropTargetAnswers(parent), m_c(c)
    {
        m_status = atom("XdndStatus");
        m_aware = atom("XdndAware");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11DropTargetAnswers() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    X11DropTargetAnswers(const X11DropTargetAnswers &) = delete;
    X11DropTargetAnswers &operator=(const X11DropTargetAnswers &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (m_status == XCB_ATOM_NONE || client->type != m_status || client->format != 32)
            return false;
        m_lastAnswer = client->data.data32[0];
        // Qt takes the answer in right after this filter: say it once that is done.
        QMetaObject::invokeMethod(this, &DropTargetAnswers::answered, Qt::QueuedConnection);
        return false;
    }

    [[nodiscard]] bool awaitingAnswer(QPoint position) const override
    {
        const xcb_window_t target = targetAt(position);
        return target != XCB_WINDOW_NONE && target != m_lastAnswer;
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        x11::Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    bool isAware(xcb_window_t window) const
    {
        x11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, m_aware, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    }

    // The window of ours with this id: the drag's icon (passed over, as Qt does) or another one.
    static const QWindow *ours(xcb_window_t window)
    {
        for (const QWindow *w : QGuiApplication::allWindows()) {
            if (w->handle() && xcb_window_t(w->winId()) == window)
                return w;
        }
        return nullptr;
    }

    // The XDND-aware window of another program at the top of `position`, searched as Qt searches:
    // the top-level windows from the top, into their children that hold the point.
    xcb_window_t targetAt(QPoint position) const
    {
        x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
            if (!holds(children[i], position))
                continue;
            if (const QWindow *window = ours(children[i])) {
                if (qstrcmp(window->metaObject()->className(), "QShapedPixmapWindow") == 0)
                    continue;
                return XCB_WINDOW_NONE;
            }
            return awareWithin(children[i], position, 6);
        }
        return XCB_WINDOW_NONE;
    }

    // Whether `window` is shown and holds `position` (in its parent's coordinates).
    bool holds(xcb_window_t window, QPoint position) const
    {
        x11::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return false;
        x11::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        return geometry && QRect(geometry->x, geometry->y, geometry->width, geometry->height).contains(position);
    }

    // `window` (holding `position`, in its parent's coordinates) or the first of its descendants
    // holding it that takes drags.
    xcb_window_t awareWithin(xcb_window_t window, QPoint position, int depth) const
    {
        if (isAware(window))
            return window;
        x11::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        if (!geometry || depth == 0)
            return XCB_WINDOW_NONE;
        const QPoint inner = position - QPoint(geometry->x, geometry->y);
        x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
            if (holds(children[i], inner))
                return awareWithin(children[i], inner, depth - 1);
        }
        return XCB_WINDOW_NONE;
    }

    xcb_connection_t *m_c;
    xcb_atom_t m_status = XCB_ATOM_NONE;
    xcb_atom_t m_aware = XCB_ATOM_NONE;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_lastAnswer = XCB_WINDOW_NONE;
};

} // namespace

std::unique_ptr<DropTargetAnswers> DropTargetAnswers::create(QObject *parent)
{
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t *c = x11->connection())
            return std::make_unique<X11DropTargetAnswers>(c, parent);
    }
    return std::make_unique<NoAnswers>(parent);
}

} // namespace tavrenhold::platform

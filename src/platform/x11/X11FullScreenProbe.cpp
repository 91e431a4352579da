/*
 * Tells whether a full-screen client window covers the screen set with setScreen, emitting
 * fullScreenChanged only when that verdict flips. start interns the atoms, adds a listener on the
 * shared XcbConnection, selects property changes on the root and creates a WindowManagerCheck;
 * stop undoes each of these. Root property changes, and state, desktop, geometry, map and destroy
 * notices on followed clients, all go through refreshSoon, which folds a burst into one queued
 * refresh. refresh reads the window manager's stacking list, follows exactly those windows,
 * describes them in one batch of requests and judges the snapshot with showsFullScreen. Without a
 * window manager the client list is taken as empty.
 */
#include "X11FullScreenProbe.h"

#include "NativeMapping.h"
#include "WindowManagerCheck.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

namespace tavrenhold::platform::x11 {

namespace {
// Selected on every followed client: property changes bring _NET_WM_STATE and _NET_WM_DESKTOP,
// structure notify brings configure, map, unmap and destroy.
constexpr uint32_t clientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// More clients than anyone keeps open; the list is cut there.
constexpr uint32_t maxClients = 4096;
} // namespace

X11FullScreenProbe::X11FullScreenProbe(QObject *parent)
    : X11FullScreenProbe(XcbConnection::appIsOnX11() ? XcbConnection::shared() : nullptr, parent)
{
}

X11FullScreenProbe::X11FullScreenProbe(std::shared_ptr<XcbConnection> connection, QObject *parent)
    : FullScreenProbe(parent), m_connection(std::move(connection))
{
}

// stop removes the listener, whose callback holds this, before the members go away.
X11FullScreenProbe::~X11FullScreenProbe() { stop(); }

bool X11FullScreenProbe::start()
{
    // A second start changes nothing and still reports success.
    if (m_running)
        return true;
    if (!m_connection || !m_connection->isValid())
        return false;
    m_connection->internAtoms({"_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WM_STATE",
                               "_NET_WM_DESKTOP", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"});
    m_stackingAtom = m_connection->atom("_NET_CLIENT_LIST_STACKING");
    m_activeAtom = m_connection->atom("_NET_ACTIVE_WINDOW");
    m_desktopAtom = m_connection->atom("_NET_CURRENT_DESKTOP");
    m_stateAtom = m_connection->atom("_NET_WM_STATE");
    m_windowDesktopAtom = m_connection->atom("_NET_WM_DESKTOP");
    m_fullScreenAtom = m_connection->atom("_NET_WM_STATE_FULLSCREEN");
    m_hiddenAtom = m_connection->atom("_NET_WM_STATE_HIDDEN");

    // onEvent drops every event while m_running is false, so it is set before the listener is
    // added.
    m_running = true;
    m_listener = m_connection->addListener([this](const xcb_generic_event_t *event) { onEvent(event); });
    m_connection->selectEvents(m_connection->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_windowManager = std::make_unique<WindowManagerCheck>(m_connection);
    // The snapshot depends on whether a window manager runs, so a change in its presence means a
    // new reading.
    connect(m_windowManager.get(), &WindowManagerCheck::presenceChanged, this, &X11FullScreenProbe::refreshSoon);
    // The first reading is done at once; fullScreenChanged fires here if a full-screen client is
    // already up.
    refresh();
    return true;
}

void X11FullScreenProbe::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_connection->removeListener(m_listener);
    m_listener = 0;
    // An empty list deselects the client events on every followed window and empties m_followed.
    follow({});
    m_connection->deselectEvents(m_connection->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_windowManager.reset();
}

void X11FullScreenProbe::setScreen(const QRect &screen)
{
    // std::exchange stores the new rectangle and returns the old one; only a real change, while
    // running, refreshes.
    if (std::exchange(m_screen, screen) != screen && m_running)
        refresh();
}

void X11FullScreenProbe::onEvent(const xcb_generic_event_t *event)
{
    if (!m_running)
        return;
    // Masking off the high bit also takes events that were sent by another client.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window == m_connection->root()) {
            // On the root only the stacking list, the active window and the current desktop
            // matter.
            if (e->atom == m_stackingAtom || e->atom == m_activeAtom || e->atom == m_desktopAtom)
                refreshSoon();
        } else if (m_followed.contains(e->window)) {
            if (e->atom == m_stateAtom || e->atom == m_windowDesktopAtom)
                refreshSoon();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // The same notice can also come reported on a parent, since the connection is shared; only
        // the copy reported on the followed window itself counts.
        if (e->event == e->window && m_followed.contains(e->window))
            refreshSoon();
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (e->event == e->window && m_followed.contains(e->window))
            refreshSoon();
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        if (e->event == e->window && m_followed.contains(e->window))
            refreshSoon();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // erase returns the number removed, so only a followed window gets here, and it leaves
        // m_followed before a later follow() could try to deselect it.
        if (e->event == e->window && m_followed.erase(e->window)) {
            m_connection->forgetWindow(e->window);
            refreshSoon();
        }
        break;
    }
    default: break;
    }
}

void X11FullScreenProbe::refreshSoon()
{
    // One reading per burst of notices (a state change and a restack come together).
    if (m_refreshQueued || !m_running)
        return;
    // The flag is cleared inside the queued call, so notices arriving before it runs queue nothing
    // more; a stop in between makes the call do nothing.
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            if (m_running)
                refresh();
        },
        Qt::QueuedConnection);
}

void X11FullScreenProbe::refresh()
{
    FullScreenSnapshot snapshot;
    snapshot.screen = m_screen;
    // With no window manager or a broken connection, stackingOrder is not asked and the snapshot
    // has no clients.
    snapshot.windowManager = m_connection->isValid() && m_windowManager && m_windowManager->isPresent();
    const std::vector<xcb_window_t> clients = snapshot.windowManager ? stackingOrder() : std::vector<xcb_window_t>{};
    // The followed set is kept equal to the list being judged, so notices come from exactly those
    // windows.
    follow(clients);
    snapshot.clients = describe(clients);
    m_snapshot = std::move(snapshot);

    const bool fullScreen = showsFullScreen(m_snapshot);
    if (std::exchange(m_fullScreen, fullScreen) != fullScreen)
        Q_EMIT fullScreenChanged(fullScreen);
}

std::vector<xcb_window_t> X11FullScreenProbe::stackingOrder()
{
    xcb_connection_t *c = m_connection->get();
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_connection->root(), m_stackingAtom, XCB_ATOM_WINDOW, 0, maxClients), nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so 48 bytes give 12 windows.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

void X11FullScreenProbe::follow(const std::vector<xcb_window_t> &clients)
{
    // Duplicates in the list collapse in the set.
    const std::set<xcb_window_t> wanted(clients.begin(), clients.end());
    for (auto it = m_followed.begin(); it != m_followed.end();) {
        if (!wanted.contains(*it)) {
            m_connection->deselectEvents(*it, clientEvents);
            it = m_followed.erase(it);
        } else {
            ++it;
        }
    }
    for (xcb_window_t window : wanted) {
        // insert reports true only for a window not followed yet, so events are selected once per
        // window.
        if (m_followed.insert(window).second)
            m_connection->selectEvents(window, clientEvents);
    }
}

std::vector<ClientWindow> X11FullScreenProbe::describe(const std::vector<xcb_window_t> &clients)
{
    xcb_connection_t *c = m_connection->get();
    struct Cookies {
        xcb_get_property_cookie_t state;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    // All questions first, then all answers: one round trip for the whole list.
    std::vector<Cookies> cookies;
    cookies.reserve(clients.size());
    for (xcb_window_t window : clients) {
        // Up to 64 state atoms per window; the translated origin gives the window's position on
        // the root, because its geometry x and y are relative to its parent.
        cookies.push_back({xcb_get_property(c, 0, window, m_stateAtom, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                           xcb_translate_coordinates(c, window, m_connection->root(), 0, 0)});
    }
    const NativeMapping mapping = qGuiApp ? NativeMapping::current() : NativeMapping();
    std::vector<ClientWindow> described;
    described.reserve(clients.size());
    for (const Cookies &cookie : cookies) {
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, cookie.state, nullptr));
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookie.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookie.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, cookie.origin, nullptr));
        // A window gone between question and answer is left out, so `described` can be shorter
        // than `clients`.
        if (!attributes || !geometry || !origin)
            continue; // gone meanwhile
        ClientWindow client;
        client.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // The native root-relative rectangle is mapped to logical coordinates with the mapping of
        // the running Qt application.
        client.frame = mapping.toLogical(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)).toRect();
        // A missing or malformed _NET_WM_STATE leaves fullScreen and hidden at ClientWindow's
        // defaults.
        if (state && state->type == XCB_ATOM_ATOM && state->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
            const int count = xcb_get_property_value_length(state.get()) / 4;
            client.fullScreen = std::find(atoms, atoms + count, m_fullScreenAtom) != atoms + count;
            client.hidden = std::find(atoms, atoms + count, m_hiddenAtom) != atoms + count;
        }
        described.push_back(client);
    }
    return described;
}

} // namespace tavrenhold::platform::x11

namespace tavrenhold::platform {

std::unique_ptr<FullScreenProbe> FullScreenProbe::create(QObject *parent)
{
    return std::make_unique<x11::X11FullScreenProbe>(parent);
}

} // namespace tavrenhold::platform

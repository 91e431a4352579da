#pragma once

#include "platform/x11/XcbConnection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrenhold::test {

// Whether a Qt program's GUI thread has taken in every event the display sent it before now (keys
// typed into it, a press of the pointer), told without timing. Qt answers a _NET_WM_PING on that
// thread as it reads the event, and hands the events it read with it to the windows before it
// reads on; so a second ping, sent once the first has come back, comes back only after the events
// sent before the first have been delivered. Load only delays the answers. On a connection of its
// own.
class GuiPing {
public:
    // Which window is pinged: the one with the keyboard (the top one under the pointer when the
    // focus follows it), or the innermost one under the pointer.
    enum class Aim { keyboard, pointer };

    explicit GuiPing(const QByteArray &display, Aim aim = Aim::keyboard)
        : m_c(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr)), m_aim(aim)
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // Answers go to the root window, to those selecting its structure (Qt 6.4) or its
        // substructure (the window managers' convention).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~GuiPing() { xcb_disconnect(m_c); }
    GuiPing(const GuiPing &) = delete;
    GuiPing &operator=(const GuiPing &) = delete;

    // Pings the aimed-at window; false when it could not be found.
    bool send()
    {
        m_window = XCB_WINDOW_NONE;
        if (m_aim == Aim::keyboard) {
            platform::x11::Reply<xcb_get_input_focus_reply_t> focus(
                xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            m_window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
            if (m_window == XCB_INPUT_FOCUS_POINTER_ROOT)
                m_window = XCB_WINDOW_NONE;
        }
        // Down from the root through the windows under the pointer (a window manager's frame holds
        // the program's own window).
        for (xcb_window_t under = m_root; m_window == XCB_WINDOW_NONE || m_aim == Aim::pointer;) {
            platform::x11::Reply<xcb_query_pointer_reply_t> pointer(
                xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, under), nullptr));
            if (!pointer || pointer->child == XCB_WINDOW_NONE)
                break;
            under = m_window = pointer->child;
            if (m_aim == Aim::keyboard)
                break;
        }
        if (m_window == XCB_WINDOW_NONE || m_ping == XCB_ATOM_NONE)
            return false;
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = m_window;
        ping.type = m_protocols;
        ping.data.data32[0] = m_ping;
        ping.data.data32[1] = ++m_token;
        ping.data.data32[2] = m_window;
        xcb_send_event(m_c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ping));
        xcb_flush(m_c);
        m_answered = false;
        return true;
    }
    // Whether the last ping has come back; reads what has arrived, without waiting.
    [[nodiscard]] bool answered()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                m_answered = m_answered
                             || (message->type == m_protocols && message->data.data32[0] == m_ping
                                 && message->data.data32[1] == m_token && message->data.data32[2] == m_window);
            }
            std::free(event);
        }
        return m_answered;
    }
    // Two pings, one after the other: true once the GUI thread has handled the events sent before,
    // false when that did not come within `ms`.
    [[nodiscard]] bool caughtUp(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        for (int round = 0; round < 2; ++round) {
            if (!send() || !QTest::qWaitFor([&] { return answered(); }, int(qMax<qint64>(0, ms - waited.elapsed()))))
                return false;
        }
        return true;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        platform::x11::Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_c;
    Aim m_aim;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    uint32_t m_token = 0x7a000000;
    bool m_answered = false;
};

} // namespace tavrenhold::test

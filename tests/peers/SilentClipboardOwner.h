#pragma once

// An X client that claims the CLIPBOARD selection and never answers a request for its content (a Tk
// owner would still answer while its claim is being flushed). By default it never reads its
// connection again; started with startLogging() it reads the requests and reports each one, still
// answering none. It runs the system's python3 over libX11 through ctypes and ends with the test.
// Header-only.

#include "SystemPython.h"

#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/prctl.h>

namespace tavrenhold::test {

class SilentClipboardOwner {
public:
    SilentClipboardOwner() = default;
    SilentClipboardOwner(const SilentClipboardOwner &) = delete;
    SilentClipboardOwner &operator=(const SilentClipboardOwner &) = delete;
    ~SilentClipboardOwner() { stop(); }

    // Claims the clipboard on $DISPLAY and holds it for `seconds`; false when python3 did not start.
    bool start(int seconds = 600)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(systemPython(), {QStringLiteral("-c"), script(seconds)});
        return m_process.waitForStarted(5000);
    }

    // As start(), and every request that reaches the owner is reported (requests()), unanswered.
    bool startLogging(int seconds = 600)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(systemPython(), {QStringLiteral("-c"), claimScript() + loggingScript(seconds)});
        return m_process.waitForStarted(5000);
    }

    // The requests reported so far, one "TARGET PROPERTY" a request (the atoms' names): the type
    // asked for and the requestor's property it is to be put in.
    [[nodiscard]] QList<QByteArray> requests()
    {
        m_said += m_process.readAllStandardOutput();
        QList<QByteArray> lines = m_said.split('\n');
        lines.removeLast(); // the unfinished line
        return lines;
    }

    // Ends the owner at once; its claim goes with its connection.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }

    static QString script(int seconds) { return claimScript() + QStringLiteral("time.sleep(%1)\n").arg(seconds); }

    // Claims the clipboard on a window of its own, the display left open as `d`.
    static QString claimScript()
    {
        return QStringLiteral("import ctypes, time\n"
                              "from ctypes import c_void_p, c_char_p, c_ulong, c_int, c_uint\n"
                              "x = ctypes.CDLL('libX11.so.6')\n"
                              "x.XOpenDisplay.restype = c_void_p; x.XOpenDisplay.argtypes = [c_char_p]\n"
                              "x.XDefaultRootWindow.restype = c_ulong; x.XDefaultRootWindow.argtypes = [c_void_p]\n"
                              "x.XCreateSimpleWindow.restype = c_ulong\n"
                              "x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, "
                              "c_ulong, c_ulong]\n"
                              "x.XInternAtom.restype = c_ulong; x.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]\n"
                              "x.XSetSelectionOwner.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong]\n"
                              "x.XFlush.argtypes = [c_void_p]\n"
                              "d = x.XOpenDisplay(None)\n"
                              "w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)\n"
                              "x.XSetSelectionOwner(d, x.XInternAtom(d, b'CLIPBOARD', 0), w, 0)\n"
                              "x.XFlush(d)\n");
    }

    // After claimScript(): each SelectionRequest (event 30) is written out, its target and property
    // atoms at bytes 56 and 64 of the 64-bit XSelectionRequestEvent; SIGALRM ends it after `seconds`.
    static QString loggingScript(int seconds)
    {
        return QStringLiteral("import signal, struct, sys\n"
                              "signal.alarm(%1)\n"
                              "x.XNextEvent.argtypes = [c_void_p, c_void_p]\n"
                              "x.XGetAtomName.restype = c_char_p; x.XGetAtomName.argtypes = [c_void_p, c_ulong]\n"
                              "event = ctypes.create_string_buffer(192)\n"
                              "while True:\n"
                              "    x.XNextEvent(d, event)\n"
                              "    if struct.unpack_from('i', event.raw, 0)[0] != 30:\n"
                              "        continue\n"
                              "    target, prop = struct.unpack_from('LL', event.raw, 56)\n"
                              "    sys.stdout.write('%s %s\\n' % (x.XGetAtomName(d, target).decode(), "
                              "x.XGetAtomName(d, prop).decode() if prop else 'None'))\n"
                              "    sys.stdout.flush()\n")
            .arg(seconds);
    }

private:
    QProcess m_process;
    QByteArray m_said;
};

} // namespace tavrenhold::test

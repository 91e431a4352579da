#pragma once

// A small disk for a test: a tmpfs mounted in a mount namespace of the test process's own, so it
// goes with the process however the process ends (a failed check, a crash, a kill at the time
// limit) and no other process sees it. Header-only.

#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

namespace tavrenhold::test {

namespace detail {
inline bool &privateMounts()
{
    static bool entered = false;
    return entered;
}
} // namespace detail

// Gives this process a mount namespace of its own, whose mounts nothing outside follows. Call it
// first thing in main(), before any thread starts: a thread made earlier would stay outside. It
// fails where the process may not (not root); Tmpfs then refuses.
inline void enterPrivateMounts()
{
    detail::privateMounts() = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `size` (mount's notation: "1m") on an existing folder, unmounted when it goes.
class Tmpfs {
public:
    Tmpfs(const QString &folder, const QByteArray &size) : m_folder(QFile::encodeName(folder))
    {
        m_mounted = detail::privateMounts()
                    && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, ("size=" + size + ",mode=0700").constData()) == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    // False without a mount namespace of our own (see enterPrivateMounts) or where mounting failed.
    [[nodiscard]] bool mounted() const { return m_mounted; }
    // Gives the disk a new size, keeping what is on it.
    [[nodiscard]] bool resize(const QByteArray &size)
    {
        return m_mounted
               && ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT, ("size=" + size + ",mode=0700").constData())
                      == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace tavrenhold::test

#pragma once

// A small disk for a test: a tmpfs mounted in a mount namespace of the test process's own, so it
// goes with the process however the process ends (a failed check, a crash, a kill at the time
// limit) and no other process sees it. Header-only.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tavrenhold::test {

namespace detail {
inline bool &privateMounts()
{
    static bool entered = false;
    return entered;
}

inline bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// A user namespace of the process's own in which its user is root (as `unshare --user
// --map-root-user`), with a mount namespace owned by it. Only for a single-threaded process.
inline bool enterOwnUserNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcFile("/proc/self/setgroups", "deny")
           && writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
           && writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}
} // namespace detail

// Whether a process that may not make a mount namespace (not root) makes one inside a user
// namespace of its own. There it is root over its user's files: it and every program it starts pass
// the permission checks on them that the user would fail, so a test of a refusal must not ask.
enum class UserNamespace { never, whenRefused };

// Gives this process a mount namespace of its own, whose mounts nothing outside follows. Call it
// first thing in main(), before any thread starts: a thread made earlier would stay outside (and
// a user namespace refuses a process with threads). It fails where the process may not (not root,
// and no user namespace asked for or allowed); Tmpfs then refuses.
inline void enterPrivateMounts(UserNamespace userNamespace = UserNamespace::never)
{
    const bool unshared =
        ::unshare(CLONE_NEWNS) == 0 || (userNamespace == UserNamespace::whenRefused && detail::enterOwnUserNamespace());
    detail::privateMounts() = unshared && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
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
    // Fills the disk to the last byte with a file of its own; false when that could not be done.
    [[nodiscard]] bool fill() const
    {
        QFile filler(fillerPath());
        if (!m_mounted || !filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size()) {
        }
        // A short write took what room there was; a byte at a time takes what is left of it.
        while (filler.write("f", 1) == 1) {
        }
        return true;
    }
    // Gives back the room fill() took.
    [[nodiscard]] bool makeRoom() const { return !QFile::exists(fillerPath()) || QFile::remove(fillerPath()); }
    // Gives the disk a new size, keeping what is on it.
    [[nodiscard]] bool resize(const QByteArray &size)
    {
        return m_mounted
               && ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT, ("size=" + size + ",mode=0700").constData())
                      == 0;
    }

private:
    [[nodiscard]] QString fillerPath() const { return QFile::decodeName(m_folder) + QStringLiteral("/filler"); }

    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace tavrenhold::test

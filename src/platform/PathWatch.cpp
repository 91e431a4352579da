#include "PathWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrenhold::platform {

namespace {
constexpr uint32_t watchedEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

PathWatch::PathWatch(QObject *parent) : QObject(parent) {}

PathWatch::~PathWatch() { stop(); }

bool PathWatch::watch(const QStringList &files)
{
    m_files = files;
    if (m_fd < 0) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PathWatch::onReadable);
    }
    place();
    return !m_watched.empty();
}

void PathWatch::stop()
{
    m_files.clear();
    m_watched.clear();
    if (m_fd < 0)
        return;
    // Maybe called from a receiver of appeared(), inside the notifier's own signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_fd); // drops every watch with it
    m_fd = -1;
}

bool PathWatch::anyExists() const
{
    for (const QString &file : m_files) {
        if (QFileInfo::exists(file))
            return true;
    }
    return false;
}

// Watches each file's folder, or the folder above it while the folder is missing. Watches no longer
// needed are removed; the kernel hands back the same descriptor for a folder watched already.
void PathWatch::place()
{
    std::vector<Watched> placed;
    for (const QString &file : m_files) {
        const QFileInfo info(file);
        const QString folder = info.absolutePath();
        QString watchedFolder = folder;
        QString name = info.fileName();
        if (!QFileInfo(folder).isDir()) {
            const QFileInfo folderInfo(folder);
            watchedFolder = folderInfo.absolutePath();
            name = folderInfo.fileName();
        }
        const int descriptor = ::inotify_add_watch(m_fd, QFile::encodeName(watchedFolder).constData(), watchedEvents);
        if (descriptor >= 0)
            placed.push_back({descriptor, name});
    }
    for (const Watched &old : m_watched) {
        const bool kept =
            std::any_of(placed.begin(), placed.end(), [&](const Watched &w) { return w.descriptor == old.descriptor; });
        if (!kept)
            ::inotify_rm_watch(m_fd, old.descriptor);
    }
    m_watched = std::move(placed);
}

void PathWatch::onReadable()
{
    alignas(inotify_event) char buffer[4096];
    bool matters = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                matters = true;
                continue;
            }
            // A watched folder that went (or moved) drops its watch; a watch this object removed
            // itself is no longer listed.
            const bool self = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            for (const Watched &w : m_watched) {
                if (w.descriptor == event->wd && (self || w.name == name))
                    matters = true;
            }
        }
    }
    if (!matters || m_fd < 0)
        return;
    // A folder made (or gone) moves the watch; a file made in a new folder before its watch was in
    // place is found by looking.
    place();
    if (anyExists())
        Q_EMIT appeared();
}

} // namespace tavrenhold::platform

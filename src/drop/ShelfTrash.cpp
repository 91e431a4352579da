/*
 * Renames shelf entries to hidden names in their own folder, then deletes them on a worker thread.
 * erase queues hidden paths, and startNext hands the whole queue to one QtConcurrent task. When
 * that task's watcher finishes, the next batch starts, so at most one task runs at a time. The
 * stop flag is shared with the task, so a batch still under way can be told to give up.
 */
#include "ShelfTrash.h"
#include "ShelfFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>

namespace tavrenhold {

ShelfTrash::ShelfTrash(QObject *parent) : QObject(parent) {}

// The task holds its own copy of the shared pointer, so the flag stays valid after this object is
// gone and ends the batch between or inside removals.
ShelfTrash::~ShelfTrash() { m_stop->store(true); }

bool ShelfTrash::discard(const QString &path)
{
    const QFileInfo entry(path);
    const QString hidden = entry.absolutePath() + QLatin1Char('/') + QLatin1String(prefix)
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A path that no longer exists counts as success. Any other rename failure returns false and
    // queues nothing.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(hidden).constData()) != 0)
        return errno == ENOENT;
    erase(hidden);
    return true;
}

void ShelfTrash::erase(const QString &hiddenPath)
{
    m_waiting.append(hiddenPath);
    if (!m_running)
        startNext();
}

void ShelfTrash::startNext()
{
    if (m_waiting.isEmpty()) {
        m_running = false;
        return;
    }
    m_running = true;
    auto *watcher = new QFutureWatcher<void>(this);
    // The watcher is a child of this object, so the slot runs on this object's thread, where
    // m_waiting and m_running are touched.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        startNext();
    });
    // std::exchange empties the queue, so paths queued while this batch runs form the next batch.
    watcher->setFuture(QtConcurrent::run([paths = std::exchange(m_waiting, {}), stop = m_stop] {
        for (const QString &path : paths) {
            if (stop->load())
                return;
            (void)shelf::removeEntry(path, stop.get());
        }
    }));
}

} // namespace tavrenhold

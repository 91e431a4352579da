#pragma once

#include <QObject>
#include <QStringList>

#include <vector>

class QSocketNotifier;

namespace tavrenhold::platform {

// Tells when one of a few files (sockets, usually) appears, through inotify: each file's folder is
// watched for the file being made or moved in, or, while that folder is missing, the folder above it
// for the folder being made. Nothing else in those folders is reported, and nothing runs between
// events, so the program sleeps while it waits.
class PathWatch final : public QObject {
    Q_OBJECT

public:
    explicit PathWatch(QObject *parent = nullptr);
    ~PathWatch() override;

    // Watches for `files` (absolute paths), replacing what was watched. False when the system gives
    // no watch on any of them (no inotify, its limits reached, neither folder there): then nothing
    // is reported.
    bool watch(const QStringList &files);
    void stop();

    // Whether one of the watched files is there now.
    [[nodiscard]] bool anyExists() const;

Q_SIGNALS:
    // One of the files is there: made or moved in, or found in a folder that was made.
    void appeared();

private:
    void place();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringList m_files;
    // Each watch descriptor with the file name in its folder that matters (the file, or the missing
    // folder leading to it).
    struct Watched {
        int descriptor;
        QString name;
    };
    std::vector<Watched> m_watched;
};

} // namespace tavrenhold::platform

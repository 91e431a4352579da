/*
 * Writes a whole file through QSaveFile and sorts each failure into disk-full or any other
 * failure, cancelling the temporary file when setting permissions or writing fails.
 */
#include "WholeFile.h"

#include <QSaveFile>

namespace tavrenhold::platform {

Status<WriteFailure> writeWholeFile(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    QSaveFile file(path);
    // Qt reports a write refused for want of space (ENOSPC) as a resource error.
    const auto failure = [&file] {
        return Status<WriteFailure>::failure(file.error() == QFileDevice::ResourceError ? WriteFailure::diskFull
                                                                                        : WriteFailure::failed);
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure();
    // A refused permission change is never counted as disk full, whatever error the file holds.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return Status<WriteFailure>::failure(WriteFailure::failed);
    }
    if (file.write(bytes) != bytes.size()) {
        // The status is taken before cancelling, so it reflects the write's own error rather than
        // whatever cancelling leaves.
        auto failed = failure();
        file.cancelWriting();
        return failed;
    }
    if (!file.commit())
        return failure();
    return Ok{};
}

} // namespace tavrenhold::platform

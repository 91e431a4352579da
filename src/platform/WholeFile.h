#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

namespace tavrenhold::platform {

// Why a whole-file write left the old file as it was.
enum class WriteFailure {
    diskFull, // no room for the new content
    failed,   // any other refusal (no folder, no permission, an I/O error)
};

// Writes `bytes` as the whole new content of `path` through a file beside it that is renamed into
// place (QSaveFile), so a reader finds the old file or the new one, never a part. It writes
// unbuffered: QSaveFile checks its own writes but not the flush of its buffer at commit, so a
// small file refused for want of space would come out empty and be renamed over the old one.
// `ownerOnly` makes the file the owner's alone, whatever the old file's mode was.
[[nodiscard]] Status<WriteFailure> writeWholeFile(const QString &path, const QByteArray &bytes, bool ownerOnly);

} // namespace tavrenhold::platform

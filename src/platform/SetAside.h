#pragma once

#include <QString>

#include <optional>

namespace tavrenhold::platform {

// Moves a file or folder that cannot be read out of the way, within its own folder, as
// "<name>.corrupt.<seconds><suffix>" ("defaults.json" becomes "defaults.corrupt.1765000000.json"),
// or with "-1", "-2" … before the suffix when that name is taken. It never lands on anything
// already there, a dangling link included, also when another process takes the name at the same
// moment. The new path, or nothing when it could not be moved: then it is left as it is.
[[nodiscard]] std::optional<QString> setAside(const QString &path, qint64 seconds);

} // namespace tavrenhold::platform

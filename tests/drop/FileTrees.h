#pragma once

// The files of a folder tree, counted, for the tests of large folders.
#include <QString>

#include <filesystem>
#include <system_error>

namespace tavrenhold::test {

// Regular files anywhere under `root`; -1 when the tree cannot be walked.
inline qsizetype countFiles(const QString &root)
{
    std::error_code error;
    qsizetype count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root.toStdString(), error)) {
        if (entry.is_regular_file())
            ++count;
    }
    return error ? -1 : count;
}

} // namespace tavrenhold::test

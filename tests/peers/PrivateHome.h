#pragma once

// The user's folders inside one temporary folder of the test's own, so that nothing a test or a
// program it starts writes reaches the user's settings, data, caches or sockets: the folder is HOME,
// with config, data, cache and runtime below it (runtime private to its owner, as a login makes it).

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace tavrenhold::test {

class PrivateHome {
public:
    PrivateHome()
    {
        const QDir root(m_dir.path());
        for (const char *folder : {"config", "data", "cache", "runtime"})
            root.mkpath(QLatin1String(folder));
        QFile::setPermissions(filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Settings, data and caches of this process (and of what it starts from now on) go here; HOME and
    // the runtime folder stay as they are.
    void exportFolders() const
    {
        for (const auto &[name, folder] : kFolders)
            qputenv(name, QFile::encodeName(filePath(QLatin1String(folder))));
    }

    // This process lives here entirely: HOME and the runtime folder too.
    void exportSession() const
    {
        exportFolders();
        qputenv("HOME", QFile::encodeName(path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(filePath(QStringLiteral("runtime"))));
    }

    // `env` with HOME and every XDG folder of the user pointed here, for a child process.
    [[nodiscard]] QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        for (const auto &[name, folder] : kFolders)
            env.insert(QLatin1String(name), filePath(QLatin1String(folder)));
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
        return env;
    }

private:
    struct Folder {
        const char *name;
        const char *folder;
    };
    static constexpr Folder kFolders[] = {
        {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};

    QTemporaryDir m_dir;
};

} // namespace tavrenhold::test

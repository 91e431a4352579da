#pragma once

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace tavrenhold {

// Where a process-wide service's T::shared() finds the run's one instance. Main thread only.
//
// The program's main makes each such service itself, in the order they need each other, and keeps
// it installed while it lives (Installed below): shared() answers that instance, and main's scope
// destroys them in reverse order, all before the application object. Where none is installed (a
// test that reaches a service through a QML singleton or a default argument), shared() makes one on
// first use; it is destroyed as the application object begins to go (a Qt post routine, the latest
// made first), while what it uses is still there.
template <typename T>
class SharedInstance {
public:
    // Makes `instance` the one shared() answers until this goes.
    class Install {
    public:
        explicit Install(T &instance) : m_previous(std::exchange(slot().installed, &instance)) {}
        ~Install() { slot().installed = m_previous; }
        Install(const Install &) = delete;
        Install &operator=(const Install &) = delete;

    private:
        T *m_previous;
    };

    // The installed instance; else the one `make` (returning a std::unique_ptr) made on first use.
    template <typename Make>
    [[nodiscard]] static T &get(Make &&make)
    {
        Slot &s = slot();
        if (s.installed)
            return *s.installed;
        if (!s.made) {
            s.made = std::forward<Make>(make)();
            qAddPostRoutine([] { slot().made.reset(); });
        }
        return *s.made;
    }

private:
    struct Slot {
        T *installed = nullptr;
        std::unique_ptr<T> made;
    };
    static Slot &slot()
    {
        static Slot s;
        return s;
    }
};

// An object the program's main owns, installed as T's shared instance for as long as it lives.
// `Made` is the kind made when it is not T itself (the real implementation of an interface).
template <typename T, typename Made = T>
class Installed {
public:
    template <typename... Args>
    explicit Installed(Args &&...args) : m_object(std::forward<Args>(args)...)
    {
    }
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

    [[nodiscard]] Made &operator*() { return m_object; }
    [[nodiscard]] Made *operator->() { return &m_object; }

private:
    Made m_object;
    typename SharedInstance<T>::Install m_install{m_object};
};

} // namespace tavrenhold

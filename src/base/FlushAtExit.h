#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrenhold {

// Last writes that must be made however the process ends. An ordinary quit makes them in
// aboutToQuit and the destructors; an exit() from inside a library (Qt's xcb plugin when the
// display connection breaks) runs neither. Objects with writes still waiting register a
// synchronous flush here while they live; the handler that installAtExit() gives std::atexit runs
// what is still registered, newest first, on the thread that made the registry, once.
//
// On an ordinary quit every registration has ended with its object before exit() runs, so nothing
// is flushed twice. An exit() on another thread flushes nothing: the objects belong to the main
// thread, which may be using them at that moment.
//
// A flush runs while the process is half torn down: statics made after the handler was installed
// are already destroyed (install it once those the flushes use exist), and the views may be going.
// So a flush only writes: it waits for its own workers and writes with a static writer; it emits
// no signal (nor do the models it owns), changes no model, arms no timer, reads no clock and logs
// nothing. One flush that throws does not keep the others from running.
class FlushAtExit {
public:
    // One registered flush; it ends when this is destroyed.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();

    private:
        friend class FlushAtExit;
        Registration(FlushAtExit *registry, std::uint64_t id) : m_registry(registry), m_id(id) {}
        FlushAtExit *m_registry = nullptr;
        std::uint64_t m_id = 0;
    };

    enum class Run { flushed, otherThread, alreadyRun };

    // Its flushes run on the thread that makes it.
    FlushAtExit();
    FlushAtExit(const FlushAtExit &) = delete;
    FlushAtExit &operator=(const FlushAtExit &) = delete;

    [[nodiscard]] Registration add(std::function<void()> flush);
    // Registers `flush` for as long as `owner` lives.
    void addFor(QObject &owner, std::function<void()> flush);

    // Runs what is registered, newest first, each registration ending as its flush starts; a flush
    // may end registrations not yet run, and one that throws is passed over. Only on the registry's
    // thread, and only the first time.
    Run runAll();

    // The process's registry, made on first use.
    [[nodiscard]] static FlushAtExit &process();
    // Makes the process's registry on this thread (call it from main()) and has std::atexit run it.
    // Handlers and statics go in the reverse order of their making: call it after the statics the
    // flushes use are made.
    static void installAtExit();

private:
    void remove(std::uint64_t id);

    struct Entry {
        std::uint64_t id;
        std::function<void()> flush;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextId = 1;
    const std::thread::id m_thread;
    bool m_ran = false;
};

} // namespace tavrenhold

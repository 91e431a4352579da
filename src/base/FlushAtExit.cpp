#include "FlushAtExit.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tavrenhold {

namespace {
// Holds a registration for the QObject it is a child of.
class Tie final : public QObject {
public:
    Tie(QObject &owner, FlushAtExit::Registration registration) : QObject(&owner), m_registration(std::move(registration)) {}

private:
    FlushAtExit::Registration m_registration;
};

void runProcessRegistry() { (void)FlushAtExit::process().runAll(); }
} // namespace

FlushAtExit::Registration::Registration(Registration &&other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

FlushAtExit::Registration &FlushAtExit::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        if (m_registry)
            m_registry->remove(m_id);
        m_registry = std::exchange(other.m_registry, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

FlushAtExit::Registration::~Registration()
{
    if (m_registry)
        m_registry->remove(m_id);
}

FlushAtExit::FlushAtExit() : m_thread(std::this_thread::get_id()) {}

FlushAtExit::Registration FlushAtExit::add(std::function<void()> flush)
{
    const std::lock_guard lock(m_mutex);
    const std::uint64_t id = m_nextId++;
    m_entries.push_back({id, std::move(flush)});
    return Registration(this, id);
}

void FlushAtExit::addFor(QObject &owner, std::function<void()> flush) { new Tie(owner, add(std::move(flush))); }

void FlushAtExit::remove(std::uint64_t id)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [id](const Entry &e) { return e.id == id; });
}

FlushAtExit::Run FlushAtExit::runAll()
{
    if (std::this_thread::get_id() != m_thread)
        return Run::otherThread;
    if (std::exchange(m_ran, true))
        return Run::alreadyRun;
    // One at a time and without the lock: a flush may destroy objects, ending their registrations.
    for (;;) {
        std::function<void()> flush;
        {
            const std::lock_guard lock(m_mutex);
            if (m_entries.empty())
                break;
            flush = std::move(m_entries.back().flush);
            m_entries.pop_back();
        }
        // An exception leaving an atexit handler would abort the process and skip the rest.
        try {
            flush();
        } catch (...) {
        }
    }
    return Run::flushed;
}

FlushAtExit &FlushAtExit::process()
{
    // Made before the handler is registered, so it is destroyed after the handler has run.
    static FlushAtExit registry;
    return registry;
}

void FlushAtExit::installAtExit()
{
    (void)process();
    std::atexit(runProcessRegistry);
}

} // namespace tavrenhold

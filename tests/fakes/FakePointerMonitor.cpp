/*
 * Lets a test start the monitor, succeeding or not, and move the pointer; changed fires only for a
 * new state while running.
 */
#include "FakePointerMonitor.h"

namespace tavrenhold::test {

bool FakePointerMonitor::start()
{
    ++startCalls;
    if (startSucceeds)
        m_running = true;
    return m_running;
}

void FakePointerMonitor::stop()
{
    ++stopCalls;
    m_running = false;
}

void FakePointerMonitor::move(QPointF position, Qt::MouseButtons buttons) { move(platform::PointerState{position, buttons}); }

void FakePointerMonitor::move(const platform::PointerState &next)
{
    // state updates even while stopped, so a later move to that same state emits nothing.
    if (std::exchange(state, next) != next && m_running)
        Q_EMIT changed(next);
}

} // namespace tavrenhold::test

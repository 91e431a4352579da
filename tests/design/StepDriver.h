#pragma once

#include <QAnimationDriver>

namespace tavrenhold::test {

// Drives every Qt Quick animation of the thread by hand, so no test waits real time. Qt reads
// the time since the driver started.
class StepDriver final : public QAnimationDriver {
public:
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }
    qint64 elapsed() const override { return m_elapsed; }
    void step(int ms)
    {
        m_elapsed += ms;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

} // namespace tavrenhold::test

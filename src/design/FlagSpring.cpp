#include "FlagSpring.h"

#include <QAbstractAnimation>

#include <cmath>

namespace tavrenhold {

namespace {
// Qt's SpringAnimation rests within this of its target, moving slower than this per second.
constexpr double settle = 0.01;
} // namespace

// The animation clock's ticks, handed to the spring; runs until stopped.
class FlagSpring::Steps final : public QAbstractAnimation {
public:
    explicit Steps(FlagSpring &owner) : m_owner(owner) {}
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override { m_owner.stepTo(currentTime); }
    void updateState(State newState, State oldState) override
    {
        if ((newState == Running) != (oldState == Running))
            Q_EMIT m_owner.movingChanged();
    }

private:
    FlagSpring &m_owner;
};

FlagSpring::FlagSpring(QObject *parent) : QObject(parent) {}

FlagSpring::~FlagSpring()
{
    if (m_steps) {
        // No movingChanged from a spring being destroyed.
        const QSignalBlocker quiet(this);
        m_steps->stop();
    }
}

bool FlagSpring::moving() const { return m_steps && m_steps->state() == QAbstractAnimation::Running; }

void FlagSpring::setTarget(double target)
{
    if (target == m_target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
    if (!m_complete || m_instant) {
        land();
        return;
    }
    if (moving())
        return; // carried on from where it is, at its speed
    if (m_value == m_target)
        return;
    if (!m_steps)
        m_steps = std::make_unique<Steps>(*this);
    m_stepped = 0;
    m_steps->start();
}

void FlagSpring::setToken(const SpringToken &token)
{
    if (token == m_token)
        return;
    m_token = token;
    Q_EMIT tokenChanged();
}

void FlagSpring::setInstant(bool instant)
{
    if (instant == m_instant)
        return;
    m_instant = instant;
    Q_EMIT instantChanged();
    if (m_instant)
        land();
}

void FlagSpring::componentComplete() { m_complete = true; }

void FlagSpring::stepTo(int ms)
{
    constexpr int stepMs = int(QtSpringParameters::stepSeconds * 1000);
    const int count = (ms - m_stepped) / stepMs;
    if (count <= 0)
        return;
    m_stepped += count * stepMs;
    const double spring = m_token.qtSpringConstant();
    const double damping = m_token.qtDamping();
    const double mass = m_token.qtMass() > 0 ? m_token.qtMass() : 1;
    double x = m_value;
    for (int i = 0; i < count; ++i) {
        const double before = m_target - x;
        m_velocity += (spring * before - damping * m_velocity) / mass;
        x += m_velocity * QtSpringParameters::stepSeconds;
        const double after = m_target - x;
        // At or past the target: what lies beyond is clamped away, so it lands here.
        if (before == 0 || after == 0 || (after > 0) != (before > 0)) {
            land();
            return;
        }
    }
    // A spring too damped to swing past rests as Qt's does, once near enough and slow enough.
    if (std::abs(m_target - x) < settle && std::abs(m_velocity) < settle) {
        land();
        return;
    }
    setValue(x);
}

void FlagSpring::land()
{
    m_velocity = 0;
    if (m_steps)
        m_steps->stop();
    setValue(m_target);
}

void FlagSpring::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

} // namespace tavrenhold

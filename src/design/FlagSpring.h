#pragma once

#include "Motion.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavrenhold {

// A state flag as a control draws it (0 off, 1 on, in between while it moves), carried to `target`
// by a Motion spring stepped as Qt's SpringAnimation steps. The looks clamp a flag to 0…1, so the
// spring's swing past its target would draw nothing: it stops where it first reaches the target
// instead of ticking through that swing until it rests. One too damped to swing past rests as
// Qt's does, within 0.01 of its target and slower than that. A new target mid-way keeps the velocity.
// The first target, and every one while `instant` (reduced motion), lands at once.
//     FlagSpring { id: hover; target: handler.hovered ? 1 : 0; token: Motion.tap
//                  instant: Motion.reduceMotion }
class FlagSpring : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(tavrenhold::SpringToken token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool instant READ instant WRITE setInstant NOTIFY instantChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    explicit FlagSpring(QObject *parent = nullptr);
    ~FlagSpring() override;

    [[nodiscard]] double target() const { return m_target; }
    void setTarget(double target);
    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] SpringToken token() const { return m_token; }
    void setToken(const SpringToken &token);
    [[nodiscard]] bool instant() const { return m_instant; }
    void setInstant(bool instant);
    // Whether the spring is carrying the value (and the animation clock ticks for it).
    [[nodiscard]] bool moving() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void targetChanged();
    void valueChanged();
    void tokenChanged();
    void instantChanged();
    void movingChanged();

private:
    class Steps;
    // Advances the spring to `ms` after its start, in Qt's 16 ms steps.
    void stepTo(int ms);
    void land();
    void setValue(double value);

    double m_target = 0;
    double m_value = 0;
    double m_velocity = 0; // per second
    int m_stepped = 0;     // ms of the steps taken since the start
    SpringToken m_token = SpringToken(Motion::tap);
    bool m_instant = false;
    bool m_complete = false;
    std::unique_ptr<Steps> m_steps;
};

} // namespace tavrenhold

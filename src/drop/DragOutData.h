#pragma once

#include "base/CancelToken.h"
#include "base/Clock.h"

#include <QMimeData>
#include <QString>

#include <QCoroTask>

namespace tavrenhold {

// The data of one drag out of the shelf: the file URI of a copy that is still being made. The drag
// starts at once with it; a receiver that asks for the data (at the drop) while the copy is under
// way waits for it, the event loop running meanwhile. The copy settles once: whole, failed, or not
// whole `ceiling` after the drag began (given up). Only a whole copy is served; otherwise the data
// offers no format at all, so receivers get a refusal, never an empty list. Deleted while a request
// waits, it ends the wait at once and serves nothing.
class DragOutData final : public QMimeData {
    Q_OBJECT

public:
    enum class State { copying, ready, failed };

    DragOutData(Clock &clock, Millis ceiling);
    ~DragOutData() override;

    // The copy's path, named before the copy is made.
    void setPath(const QString &path);
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] State state() const { return m_state; }
    // Whether a receiver was handed the URI of the whole copy.
    [[nodiscard]] bool wasServed() const { return m_served; }
    // Whether a request for the data is waiting for the copy.
    [[nodiscard]] bool isWaiting() const { return m_waiting > 0; }
    // The copy is done (`whole`) or failed; after the ceiling it changes nothing.
    void finish(bool whole);

    [[nodiscard]] QStringList formats() const override;

Q_SIGNALS:
    // The copy settled: state() is no longer `copying`.
    void settled();
    // The last waiting request got its answer (not emitted when the data is deleted meanwhile).
    void waitsEnded();

protected:
    [[nodiscard]] QVariant retrieveData(const QString &format, QMetaType type) const override;

private:
    void settle(State state);
    static QCoro::Task<> giveUpAfter(QPointer<DragOutData> self, Clock &clock, Millis ceiling, CancelToken token);

    QString m_path;
    State m_state = State::copying;
    mutable bool m_served = false;
    mutable int m_waiting = 0;
    CancelSlot m_ceiling;
};

} // namespace tavrenhold

#include "DragOutData.h"

#include <QEventLoop>
#include <QPointer>
#include <QUrl>

namespace tavrenhold {

DragOutData::DragOutData(Clock &clock, Millis ceiling) { giveUpAfter(QPointer(this), clock, ceiling, m_ceiling.renew()); }

void DragOutData::setPath(const QString &path)
{
    m_path = path;
    setUrls({QUrl::fromLocalFile(path)});
}

DragOutData::~DragOutData() = default;

QCoro::Task<> DragOutData::giveUpAfter(QPointer<DragOutData> self, Clock &clock, Millis ceiling, CancelToken token)
{
    const bool slept = co_await clock.sleepFor(ceiling, token);
    if (slept && !token.isCancelled() && self)
        self->settle(State::failed);
}

void DragOutData::finish(bool whole) { settle(whole ? State::ready : State::failed); }

void DragOutData::settle(State state)
{
    if (m_state != State::copying)
        return;
    m_state = state;
    m_ceiling.cancel();
    Q_EMIT settled();
}

QStringList DragOutData::formats() const { return m_state == State::failed ? QStringList() : QMimeData::formats(); }

QVariant DragOutData::retrieveData(const QString &format, QMetaType type) const
{
    if (m_state == State::copying) {
        // Qt asks on the GUI thread, from its handling of the receiver's request: wait in a local
        // loop, so the copy's end (delivered through the event loop) and the ceiling can come.
        // The data may be deleted inside the wait (Qt deletes a finished drag, and its data with
        // it, through the event loop): then the wait ends at once, with nothing to serve, and
        // nothing of it is touched again.
        const QPointer<DragOutData> self(const_cast<DragOutData *>(this));
        QEventLoop loop;
        connect(self, &DragOutData::settled, &loop, &QEventLoop::quit);
        connect(self, &QObject::destroyed, &loop, &QEventLoop::quit);
        ++m_waiting;
        loop.exec();
        if (!self)
            return {};
        if (--m_waiting == 0)
            Q_EMIT self->waitsEnded();
        if (!self)
            return {};
    }
    if (m_state != State::ready)
        return {};
    m_served = true;
    return QMimeData::retrieveData(format, type);
}

} // namespace tavrenhold

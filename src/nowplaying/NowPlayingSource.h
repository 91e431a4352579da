#pragma once

#include "BoundedStream.h"
#include "NowPlayingModels.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <utility>

namespace tavrenhold {

// The stream of states a source hands out: it keeps the newest 4 undelivered states.
using NowPlayingStateStream = BoundedStream<NowPlayingState>;
inline constexpr qsizetype nowPlayingStreamDepth = 4;

// The producing end of a source's state stream: at most one stream is open, the one events() handed
// out last. Opening one ends the one before; states go to the open one only; finishing or destroying
// the outlet ends it (its reader still reads what it holds, then sees the end).
class NowPlayingStateOutlet {
public:
    NowPlayingStateOutlet() = default;
    NowPlayingStateOutlet(const NowPlayingStateOutlet &) = delete;
    NowPlayingStateOutlet &operator=(const NowPlayingStateOutlet &) = delete;
    ~NowPlayingStateOutlet() { finish(); }

    // Ends the open stream and opens a new one (newest 4 kept) that holds `current` already.
    [[nodiscard]] std::shared_ptr<NowPlayingStateStream> open(const NowPlayingState &current)
    {
        finish();
        m_stream = NowPlayingStateStream::make(nowPlayingStreamDepth);
        m_stream->yield(current);
        return m_stream;
    }
    // Puts a state into the open stream; nothing when none is open.
    void put(const NowPlayingState &state)
    {
        if (m_stream)
            m_stream->yield(state);
    }
    void finish()
    {
        if (auto stream = std::exchange(m_stream, nullptr))
            stream->finish();
    }

private:
    std::shared_ptr<NowPlayingStateStream> m_stream;
};

// The contract every now-playing source implements. Sources live on the main thread; their
// operations are coroutines, so one operation runs at a time and others may run only while it awaits.
class NowPlayingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NowPlayingSource() override = default;

    // A short constant name: "system" or "applescript".
    [[nodiscard]] virtual QString sourceID() const = 0;
    // Whether the source can work now.
    virtual QCoro::Task<bool> probe() = 0;
    // Begins producing states.
    virtual QCoro::Task<> start() = 0;
    // Stops producing states and ends the stream events() handed out.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> setCadence(NowPlayingCadence cadence) = 0;
    // Ends any stream handed out before, makes a new one (newest 4 kept), puts the current state
    // into it at once and returns it.
    virtual QCoro::Task<std::shared_ptr<NowPlayingStateStream>> events() = 0;
    // The source's current state.
    virtual QCoro::Task<NowPlayingState> snapshot() = 0;
    // Carries out a transport command.
    virtual QCoro::Task<> send(TransportCommand command) = 0;
};

} // namespace tavrenhold

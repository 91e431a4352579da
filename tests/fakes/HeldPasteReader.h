#pragma once

#include "platform/PasteReader.h"

#include <utility>

namespace tavrenhold::test {

// A paste reader answered by the test: it keeps the read asked for until the test answers it. A
// read given up is dropped, as a real reader drops it; `cancelled` counts them.
class HeldPasteReader final : public platform::PasteReader {
public:
    void read(Source source, CancelToken cancel, Done done) override
    {
        const int read = ++asked;
        selection = source == Source::selection;
        m_done = std::move(done);
        cancel.onCancel(this, [this, read] {
            if (read == asked && m_done) {
                ++cancelled;
                m_done = {};
            }
        });
    }
    [[nodiscard]] bool waiting() const { return bool(m_done); }
    void answer(const QByteArray &utf8) { take()(Text{{utf8}, false}); }
    void fail(Failure failure) { take()(Result<Text, Failure>::failure(failure)); }

    int asked = 0;
    int cancelled = 0;
    bool selection = false;

private:
    // A read given up is not answered.
    Done take()
    {
        Done done = std::exchange(m_done, {});
        return done ? done : [](Result<Text, Failure>) {};
    }

    Done m_done;
};

} // namespace tavrenhold::test

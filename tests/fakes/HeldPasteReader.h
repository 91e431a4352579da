#pragma once

#include "platform/PasteReader.h"

#include <utility>

namespace tavrenhold::test {

// A paste reader answered by the test: it keeps the read asked for until the test answers it.
class HeldPasteReader final : public platform::PasteReader {
public:
    void read(Source source, Done done) override
    {
        ++asked;
        selection = source == Source::selection;
        m_done = std::move(done);
    }
    [[nodiscard]] bool waiting() const { return bool(m_done); }
    void answer(const QByteArray &utf8) { std::exchange(m_done, {})(Text{{utf8}, false}); }
    void fail(Failure failure) { std::exchange(m_done, {})(Result<Text, Failure>::failure(failure)); }

    int asked = 0;
    bool selection = false;

private:
    Done m_done;
};

} // namespace tavrenhold::test

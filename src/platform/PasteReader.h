#pragma once

#include "base/CancelToken.h"
#include "base/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavrenhold::platform {

// Text for a paste, read from the desktop's clipboard or, for a middle click, its primary
// selection, without ever waiting on the program that holds it: the answer comes later, on the
// main thread. The text is handed over as it was sent, so that a large one is decoded on a worker.
class PasteReader : public QObject {
    Q_OBJECT

public:
    enum class Source { clipboard, selection };
    // No text on offer (nothing held, a picture, an empty text); the holder did not answer in
    // time; a new copy replaced the one being read; more than a read takes; a read of that source
    // is already under way.
    enum class Failure { nothing, unanswered, replaced, tooLarge, busy };
    // In the parts it came in.
    struct Text {
        QByteArrayList parts;
        // STRING (Latin-1) rather than UTF-8.
        bool latin1 = false;

        bool operator==(const Text &) const = default;
    };
    using Done = std::function<void(Result<Text, Failure>)>;

    // How long a holder that does not answer at all is waited for, and how long a read takes at
    // most while it keeps answering.
    static constexpr int silentMs = 15'000;
    static constexpr int longestMs = 40'000;

    using QObject::QObject;

    // `done` runs later on this object's thread, once, unless `cancel` is cancelled first: the read
    // is then given up, and `done` never runs. A read of the same source asked for after that does
    // not wait for the one given up.
    virtual void read(Source source, CancelToken cancel, Done done) = 0;

    // The text decoded, its parts joined: for a worker, when it is large.
    [[nodiscard]] static QString decode(const Text &text);

    // The display's clipboard and selection.
    [[nodiscard]] static std::unique_ptr<PasteReader> create(QObject *parent = nullptr);
};

} // namespace tavrenhold::platform

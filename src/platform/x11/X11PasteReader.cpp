#include "X11Pasteboard.h"
#include "platform/PasteReader.h"

#include <QStringDecoder>

#include <algorithm>

namespace tavrenhold::platform::x11 {

namespace {
// The rounds of waiting X11Pasteboard gives an owner: silences of 1, 2, 4 and 8 s, 40 s in all.
constexpr int silence(int round) { return round < 0 ? 0 : (X11Pasteboard::firstStallMs << round) + silence(round - 1); }
static_assert(silence(X11Pasteboard::rounds - 1) == PasteReader::silentMs);
static_assert((X11Pasteboard::firstTotalMs << (X11Pasteboard::rounds - 1)) == PasteReader::longestMs);

// A reader of its own for each selection, made at its first paste: reads never share a requestor
// window with the clipboard history's, so a paste and the history's read of the same copy go on
// side by side. A read given up leaves its reader to the owner that may still answer it; the next
// read of that selection gets a reader (and a window) of its own, rather than one still busy.
class X11PasteReader final : public PasteReader {
public:
    using PasteReader::PasteReader;

    void read(Source source, CancelToken cancel, Done done) override
    {
        Slot &slot = source == Source::clipboard ? m_clipboard : m_selection;
        if (slot.reader && slot.reading && slot.cancel.isCancelled())
            slot.reader.reset();
        if (!slot.reader && XcbConnection::appIsOnX11())
            slot.reader = std::make_unique<X11Pasteboard>(XcbConnection::shared(), nullptr,
                                                          source == Source::clipboard ? "CLIPBOARD" : "PRIMARY");
        if (!slot.reader) {
            QMetaObject::invokeMethod(
                this,
                [cancel, done = std::move(done)] {
                    if (!cancel.isCancelled())
                        done(Result<Text, Failure>::failure(Failure::nothing));
                },
                Qt::QueuedConnection);
            return;
        }
        slot.cancel = cancel;
        slot.reading = true;
        slot.reader->readText([&slot, reader = slot.reader.get(), cancel,
                               done = std::move(done)](std::optional<X11Pasteboard::RawText> raw, X11Pasteboard::Miss miss) {
            // Runs only while `reader` is, and so `slot` too.
            if (slot.reader.get() == reader)
                slot.reading = false;
            if (cancel.isCancelled())
                return;
            const auto hasText = [](const X11Pasteboard::RawText &text) {
                return std::any_of(text.parts.cbegin(), text.parts.cend(),
                                   [](const QByteArray &part) { return !part.isEmpty(); });
            };
            if (raw && hasText(*raw)) {
                done(Text{std::move(raw->parts), raw->latin1});
                return;
            }
            Failure failure = Failure::nothing;
            switch (miss) {
            case X11Pasteboard::Miss::nothingOffered: failure = Failure::nothing; break;
            case X11Pasteboard::Miss::unanswered: failure = Failure::unanswered; break;
            case X11Pasteboard::Miss::replaced: failure = Failure::replaced; break;
            case X11Pasteboard::Miss::tooLarge: failure = Failure::tooLarge; break;
            case X11Pasteboard::Miss::busy: failure = Failure::busy; break;
            }
            done(Result<Text, Failure>::failure(failure));
        });
    }

private:
    struct Slot {
        std::unique_ptr<X11Pasteboard> reader;
        // The read under way, and its token.
        bool reading = false;
        CancelToken cancel;
    };
    Slot m_clipboard;
    Slot m_selection;
};
} // namespace

} // namespace tavrenhold::platform::x11

namespace tavrenhold::platform {

QString PasteReader::decode(const Text &text)
{
    qsizetype size = 0;
    for (const QByteArray &part : text.parts)
        size += part.size();
    QString decoded;
    decoded.reserve(size);
    // A character may be split between two parts: the decoder keeps what it has not finished.
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (const QByteArray &part : text.parts)
        decoded.append(text.latin1 ? QString::fromLatin1(part) : QString(utf8.decode(part)));
    return decoded;
}

std::unique_ptr<PasteReader> PasteReader::create(QObject *parent) { return std::make_unique<x11::X11PasteReader>(parent); }

} // namespace tavrenhold::platform

#pragma once

#include "base/NotchImage.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace tavrenhold {

// The first picture of encoded artwork, read straight at a reduced size: scaled down (never up,
// aspect ratio kept) until its shorter side is at most `side` pixels and its longer side at most
// four times that, so a huge picture never exists at full size where the format's reader can scale
// while it reads. A picture whose header declares more than `largestArtworkPixels` is refused
// unread. `upright` turns it as its orientation tag says. Nothing when the bytes do not decode.
// Keeps no state; safe on any thread.
[[nodiscard]] std::optional<QImage> decodeArtwork(const QByteArray &bytes, int side, bool upright);

// The most pixels artwork may declare: what a full read may take under Qt's default allocation
// limit (128 MiB at four bytes a pixel). Beyond it a small file is a decompression bomb.
inline constexpr qint64 largestArtworkPixels = 128LL * 1024 * 1024 / 4;

// Turns artwork bytes into decoded pictures once, so every view that draws the same NotchImage gets
// the same decoded object. Keeps at most eight pictures: when a ninth comes, the one inserted
// earliest goes, however recently it was looked up.
//
// Pictures are decoded at the largest size the artwork is drawn, not at their own. A small one is
// read at once; a larger one on a worker thread, one at a time, and stored when it comes back,
// unless no one wants it any more by then. Lives on the main thread.
class ArtworkCache : public QObject {
    Q_OBJECT

public:
    static constexpr int limit = 8;
    // The largest the artwork is drawn, in device-independent pixels: the travelling artwork at its
    // open size over the Music pane.
    static constexpr int largestSide = 156;
    // Pictures of at most this many pixels are read on the calling thread: a few milliseconds.
    static constexpr qint64 inlinePixels = 256 * 256;

    // Held by whoever waits for a picture being decoded. A decode that nobody holds any more is
    // skipped, or its result dropped.
    using Claim = std::shared_ptr<const void>;

    struct Lookup {
        // The decoded picture, when it was cached or could be read at once.
        std::optional<QImage> picture;
        // Otherwise, while a decode of the picture is under way off the GUI thread: pictureReady()
        // follows once it is stored. Absent when the bytes do not decode.
        Claim pending;
    };

    explicit ArtworkCache(QObject *parent = nullptr);
    ArtworkCache(const ArtworkCache &) = delete;
    ArtworkCache &operator=(const ArtworkCache &) = delete;

    // The cache the views share (installed by main; made on first use where none is).
    static ArtworkCache &shared();

    // The decoded picture for the value when it is cached (the same object every time) or small
    // enough to read at once; otherwise a claim on its decode, which one already under way for the
    // same bytes is joined. Bytes that do not decode leave the cache exactly as it was.
    [[nodiscard]] Lookup image(const NotchImage &value);

    // The cached ids, oldest insertion first.
    [[nodiscard]] const QStringList &ids() const { return m_order; }
    // How many times the decoder has run (failed attempts included, skipped decodes not).
    [[nodiscard]] int decodeCount() const { return m_decodes; }
    // Decodes sent to the worker whose outcome has not come back yet.
    [[nodiscard]] int decodesPending() const { return m_pending; }
    // The side, in pixels, pictures are decoded at: largestSide on the densest screen.
    [[nodiscard]] static int pixelSide();

Q_SIGNALS:
    // The picture for `id` was decoded off the GUI thread and stored: looking it up now hits.
    void pictureReady(const QString &id);

private:
    struct Job {
        size_t token = 0;
        quint64 serial = 0;
        std::weak_ptr<const void> interest;
    };

    void store(const QString &id, size_t token, const QImage &picture);
    [[nodiscard]] Claim decodeLater(const NotchImage &value, size_t token);

    QHash<QString, QImage> m_store;
    QHash<QString, size_t> m_tokens;
    QStringList m_order;
    // The latest decode sent to the worker for each id.
    QHash<QString, Job> m_jobs;
    quint64 m_serial = 0;
    int m_decodes = 0;
    int m_pending = 0;
};

} // namespace tavrenhold

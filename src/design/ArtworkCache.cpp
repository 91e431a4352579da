#include "ArtworkCache.h"
#include "base/DecodePool.h"

#include "base/SharedInstance.h"
#include "design/Logging.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tavrenhold {

namespace {

// `size` scaled down so that its shorter side is at most `side` and its longer side at most four
// times that; unchanged when it is that small already.
QSize reduced(QSize size, int side)
{
    const double shorter = std::min(size.width(), size.height());
    const double longer = std::max(size.width(), size.height());
    const double scale = std::min({1.0, side / shorter, 4.0 * side / longer});
    if (scale >= 1)
        return size;
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

// What a worker's decode came to: not run at all when no one wanted it any more.
struct Decoded {
    bool ran = false;
    std::optional<QImage> picture;
};

} // namespace

std::optional<QImage> decodeArtwork(const QByteArray &bytes, int side, bool upright)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(upright);
    // The header's size, read before any pixel: the scale to read at, and the bound on what the
    // bytes may claim. A reader that cannot tell its size beforehand reads whole, within Qt's own
    // allocation limit, and is scaled down after.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.isEmpty() || qint64(size.width()) * size.height() > largestArtworkPixels) {
            qCDebug(lcDesign) << "artwork refused: it claims" << size.width() << "x" << size.height() << "pixels";
            return std::nullopt;
        }
        if (const QSize target = reduced(size, side); target != size)
            reader.setScaledSize(target);
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        qCDebug(lcDesign) << "artwork could not be decoded:" << reader.errorString();
        return std::nullopt;
    }
    if (const QSize target = reduced(picture.size(), side); target != picture.size())
        picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

ArtworkCache::ArtworkCache(QObject *parent) : QObject(parent) {}

ArtworkCache &ArtworkCache::shared()
{
    return SharedInstance<ArtworkCache>::get([] { return std::make_unique<ArtworkCache>(); });
}

int ArtworkCache::pixelSide()
{
    qreal ratio = 1;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (const QScreen *screen : QGuiApplication::screens())
            ratio = std::max(ratio, screen->devicePixelRatio());
    }
    return int(std::ceil(largestSide * ratio));
}

ArtworkCache::Lookup ArtworkCache::image(const NotchImage &value)
{
    // A hash over every byte, so new bytes under a known id are told apart from the old.
    const size_t token = qHash(value.bytes);
    if (const auto known = m_tokens.constFind(value.id); known != m_tokens.cend() && *known == token) {
        if (const auto stored = m_store.constFind(value.id); stored != m_store.cend())
            return {*stored, {}};
    }
    // The same bytes already on their way: wait for that decode.
    if (const auto job = m_jobs.constFind(value.id); job != m_jobs.cend() && job->token == token) {
        if (Claim claim = job->interest.lock())
            return {std::nullopt, std::move(claim)};
    }

    // Only the header is read here. Bytes no reader takes fail at once; a small picture is read at
    // once; anything else, or a picture of unknown size, goes to the worker. The size is asked only
    // of formats that keep it in a few header bytes (a vector picture's means parsing it whole).
    static const QByteArrayList quickHeaders{"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    QBuffer buffer;
    buffer.setData(value.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer);
    if (!header.canRead()) {
        ++m_decodes;
        return {};
    }
    const QSize size = quickHeaders.contains(header.format()) ? header.size() : QSize();
    if (!size.isValid() || qint64(size.width()) * size.height() > inlinePixels)
        return {std::nullopt, decodeLater(value, token)};

    ++m_decodes;
    auto decoded = decodeArtwork(value.bytes, pixelSide(), true);
    if (!decoded)
        return {};
    store(value.id, token, *decoded);
    return {std::move(decoded), {}};
}

ArtworkCache::Claim ArtworkCache::decodeLater(const NotchImage &value, size_t token)
{
    Claim claim = std::make_shared<const char>(0);
    const quint64 serial = ++m_serial;
    m_jobs.insert(value.id, Job{token, serial, claim});
    ++m_pending;

    // The worker gets its own copies and touches nothing of this object.
    std::weak_ptr<const void> interest = claim;
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, interest, serial, token, id = value.id] {
        watcher->deleteLater();
        --m_pending;
        const Decoded outcome = watcher->result();
        if (outcome.ran)
            ++m_decodes;
        if (const auto job = m_jobs.find(id); job != m_jobs.end() && job->serial == serial)
            m_jobs.erase(job);
        // Stored only while someone still waits for this very picture.
        if (!outcome.picture || interest.expired())
            return;
        store(id, token, *outcome.picture);
        Q_EMIT pictureReady(id);
    });
    watcher->setFuture(QtConcurrent::run(&decodePool<ArtworkCache>(), [interest, bytes = value.bytes, side = pixelSide()] {
        if (interest.expired())
            return Decoded{};
        return Decoded{true, decodeArtwork(bytes, side, true)};
    }));
    return claim;
}

void ArtworkCache::store(const QString &id, size_t token, const QImage &picture)
{
    // A known id whose bytes changed keeps its place.
    if (!m_store.contains(id))
        m_order.append(id);
    m_store.insert(id, picture);
    m_tokens.insert(id, token);

    // Each store adds at most one id, so one eviction keeps the count within the limit.
    if (m_order.size() > limit) {
        const QString oldest = m_order.takeFirst();
        m_store.remove(oldest);
        m_tokens.remove(oldest);
    }
}

} // namespace tavrenhold

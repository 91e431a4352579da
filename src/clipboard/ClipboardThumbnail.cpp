/*
 * Shows a clipboard image entry as a rounded thumbnail in QML. Setting the store or the item id
 * looks up the entry and reads only its header to learn the size. A small picture is decoded at
 * once; a larger one goes to the shared decode pool while nothing is shown. A generation counter,
 * raised on each decode, lets a worker's result through only if no later decode has started since.
 * show() swaps the picture, repaints, and emits validChanged only when valid() flips.
 */
#include "ClipboardThumbnail.h"
#include "base/DecodePool.h"
#include "design/RoundedPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace tavrenhold {

namespace {
// Pictures up to this many pixels decode on the GUI thread: a few milliseconds at most.
constexpr qint64 inlinePixels = 256 * 256;

// The picture's size from its header, or an invalid size.
QSize headerSize(QIODevice &device)
{
    QImageReader reader(&device);
    const QSize size = reader.size();
    // Rewinds the device so that a later reader on it starts again at the first byte.
    device.seek(0);
    return size;
}

// In-memory bytes win over the path, and a source that will not open gives a null image. It works
// only on its own arguments, so it can run on a worker.
QImage decodeFrom(const std::optional<QByteArray> &bytes, const QString &path, QSize box)
{
    if (bytes) {
        QBuffer buffer;
        buffer.setData(*bytes);
        return buffer.open(QIODevice::ReadOnly) ? decodeThumbnail(buffer, box) : QImage();
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? decodeThumbnail(file, box) : QImage();
}
} // namespace

QImage decodeThumbnail(QIODevice &device, QSize box)
{
    QImageReader reader(&device);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // The limit is in MiB at four bytes a pixel, and zero means no limit. A limit of 128 allows
    // 33,554,432 pixels.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
        return {};
    // The larger ratio lets the picture cover the box rather than fit inside it. A 2000x1000
    // picture in a 200x200 box scales by max(0.1, 0.2) = 0.2, giving 400x200. Pictures are never
    // scaled up.
    const double scale = std::max(double(box.width()) / size.width(), double(box.height()) / size.height());
    if (scale < 1)
        reader.setScaledSize(
            QSize(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale)))));
    return reader.read();
}

ClipboardThumbnail::ClipboardThumbnail(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ClipboardThumbnail::setStore(ClipboardService *store)
{
    if (m_store == store)
        return;
    m_store = store;
    decode();
    Q_EMIT sourceChanged();
}

void ClipboardThumbnail::setItemId(const QString &id)
{
    if (m_itemId == id)
        return;
    m_itemId = id;
    decode();
    Q_EMIT sourceChanged();
}

void ClipboardThumbnail::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void ClipboardThumbnail::decode()
{
    // The lambda below captures this value, so a result from an older request is dropped.
    const quint64 generation = ++m_generation;
    std::optional<QByteArray> bytes;
    QString path;
    if (m_store && !m_itemId.isEmpty()) {
        if (const auto item = m_store->item(QUuid::fromString(m_itemId)); item && item->kind == ClipboardItem::Kind::image) {
            bytes = item->imageData;
            if (!bytes)
                path = m_store->imageFilePath(item->id);
        }
    }
    // A missing store, empty id, unknown id or non-image entry clears the picture.
    if (!bytes && path.isEmpty()) {
        show({});
        return;
    }
    // A small picture is shown at once; a large one is decoded on the worker and shown if this
    // item still wants it then.
    QSize size;
    if (bytes) {
        QBuffer buffer;
        buffer.setData(*bytes);
        if (buffer.open(QIODevice::ReadOnly))
            size = headerSize(buffer);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            size = headerSize(file);
    }
    const QSize box(decodeBox, decodeBox);
    // A header that gives no size is not decoded inline. It goes to the worker, where
    // decodeThumbnail returns a null image.
    if (size.isValid() && qint64(size.width()) * size.height() <= inlinePixels) {
        show(decodeFrom(bytes, path, box));
        return;
    }
    show({});
    // Drops the handler left from an earlier request, so each finish runs only the newest one.
    m_decoding.disconnect(this);
    m_decoding.setFuture(
        QtConcurrent::run(&decodePool<ClipboardThumbnail>(), [bytes, path, box] { return decodeFrom(bytes, path, box); }));
    connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, [this, generation] {
        if (generation == m_generation)
            show(m_decoding.result());
    });
}

void ClipboardThumbnail::show(QImage image)
{
    const bool wasValid = valid();
    m_image = std::move(image);
    update();
    if (wasValid != valid())
        Q_EMIT validChanged();
}

void ClipboardThumbnail::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    paintRoundedPicture(*painter, QRectF(0, 0, width(), height()), m_radius, m_image);
}

} // namespace tavrenhold

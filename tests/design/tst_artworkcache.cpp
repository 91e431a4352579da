// labels: unit
#include "design/ArtworkCache.h"
#include "design/PngFixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace tavrenhold;
using tavrenhold::test::flatPng;
using tavrenhold::test::whiteBitPng;

namespace {
// A PNG (or another format) filled with one colour; distinct colours give distinct bytes.
QByteArray png(QColor colour, QSize size = QSize(4, 3), const char *format = "PNG")
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

NotchImage art(const QString &id, const QByteArray &bytes) { return *NotchImage::make(id, bytes); }

// The picture the cache gives at once: a hit, or a small picture read on the spot.
std::optional<QImage> now(ArtworkCache &cache, const NotchImage &value) { return cache.image(value).picture; }

// Waits until every decode sent to the worker has come back.
bool settle(ArtworkCache &cache)
{
    return QTest::qWaitFor([&cache] { return cache.decodesPending() == 0; }, 30000);
}

// The picture for the value once the decode it needs, if any, has come back.
std::optional<QImage> eventually(ArtworkCache &cache, const NotchImage &value)
{
    QSignalSpy ready(&cache, &ArtworkCache::pictureReady);
    const ArtworkCache::Lookup found = cache.image(value);
    if (!found.pending)
        return found.picture;
    if (!settle(cache) || !ready.contains(QVariantList{value.id}))
        return std::nullopt;
    return now(cache, value);
}

// Fills the cache with ids "t1"... "t<n>", each a different picture.
void fill(ArtworkCache &cache, int n)
{
    for (int i = 1; i <= n; ++i)
        QVERIFY(now(cache, art(QStringLiteral("t%1").arg(i), png(QColor(i * 20, 0, 0)))));
}

// The PNG with another size written into its header (and the header's checksum mended).
QByteArray declaring(QByteArray png, QSize size)
{
    qToBigEndian<quint32>(quint32(size.width()), png.data() + 16);
    qToBigEndian<quint32>(quint32(size.height()), png.data() + 20);
    qToBigEndian<quint32>(test::png_detail::crc32(QByteArrayView(png.constData() + 12, 17)), png.data() + 29);
    return png;
}

QStringList idsFrom(int first, int last)
{
    QStringList ids;
    for (int i = first; i <= last; ++i)
        ids << QStringLiteral("t%1").arg(i);
    return ids;
}
} // namespace

class ArtworkCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makeNeedsBytes_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("data");
        QTest::addColumn<bool>("made");
        QTest::newRow("absent") << std::optional<QByteArray>() << false;
        QTest::newRow("empty") << std::optional<QByteArray>(QByteArray()) << false;
        QTest::newRow("one byte") << std::optional<QByteArray>(QByteArray("x")) << true;
        QTest::newRow("picture") << std::optional<QByteArray>(png(Qt::red)) << true;
    }
    void makeNeedsBytes()
    {
        QFETCH(std::optional<QByteArray>, data);
        QFETCH(bool, made);
        const auto image = NotchImage::make(QStringLiteral("track"), data);
        QCOMPARE(image.has_value(), made);
        if (image) {
            QCOMPARE(image->id, QStringLiteral("track"));
            QCOMPARE(image->bytes, *data);
        }
    }

    void sameValueDecodesOnceAndSharesTheObject()
    {
        ArtworkCache cache;
        const auto first = now(cache, art("a", png(Qt::blue, QSize(7, 5))));
        QVERIFY(first);
        QCOMPARE(first->size(), QSize(7, 5));
        QCOMPARE(first->pixelColor(3, 2), QColor(Qt::blue));
        // An equal value made separately is still a hit.
        const auto second = now(cache, art("a", png(Qt::blue, QSize(7, 5))));
        QVERIFY(second);
        QCOMPARE(second->cacheKey(), first->cacheKey());
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(cache.ids(), QStringList{"a"});
    }

    void newBytesUnderAKnownIdDecodeAgainInPlace()
    {
        ArtworkCache cache;
        QVERIFY(now(cache, art("a", png(Qt::red))));
        QVERIFY(now(cache, art("b", png(Qt::green))));
        const auto old = now(cache, art("a", png(Qt::red)));

        const auto replaced = now(cache, art("a", png(Qt::yellow)));
        QVERIFY(replaced);
        QCOMPARE(cache.decodeCount(), 3);
        QCOMPARE(replaced->pixelColor(0, 0), QColor(Qt::yellow));
        QVERIFY(replaced->cacheKey() != old->cacheKey());
        QCOMPARE(cache.ids(), (QStringList{"a", "b"}));
        // The new picture is what is kept now.
        QCOMPARE(now(cache, art("a", png(Qt::yellow)))->cacheKey(), replaced->cacheKey());
        QCOMPARE(cache.decodeCount(), 3);
    }

    void ninthPictureEvictsTheFirstInserted()
    {
        ArtworkCache cache;
        fill(cache, 8);
        QCOMPARE(cache.ids(), idsFrom(1, 8));
        // A hit on the second does not refresh its age.
        const auto secondKey = now(cache, art("t2", png(QColor(40, 0, 0))))->cacheKey();
        QCOMPARE(cache.decodeCount(), 8);

        QVERIFY(now(cache, art("t9", png(QColor(180, 0, 0)))));
        QCOMPARE(cache.ids(), idsFrom(2, 9));
        // The eight kept are hits; nothing else is decoded.
        for (int i = 2; i <= 9; ++i)
            QVERIFY(now(cache, art(QStringLiteral("t%1").arg(i), png(QColor(i * 20, 0, 0)))));
        QCOMPARE(cache.decodeCount(), 9);

        // The first is gone from store and tokens alike: it decodes again, and now the second goes.
        QVERIFY(now(cache, art("t1", png(QColor(20, 0, 0)))));
        QCOMPARE(cache.decodeCount(), 10);
        QCOMPARE(cache.ids(), idsFrom(3, 9) << "t1");
        const auto second = now(cache, art("t2", png(QColor(40, 0, 0))));
        QVERIFY(second->cacheKey() != secondKey);
        QCOMPARE(cache.decodeCount(), 11);
        QCOMPARE(cache.ids().size(), ArtworkCache::limit);
    }

    void undecodableBytesLeaveTheCacheAsItWas_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("new id, text") << "new" << QByteArray("not a picture");
        QTest::newRow("new id, one byte") << "new" << QByteArray("x");
        QTest::newRow("cached id, text") << "t3" << QByteArray("not a picture");
        QTest::newRow("cached id, cut-off png") << "t3" << png(QColor(60, 0, 0)).left(20);
        QTest::newRow("oldest id, text") << "t1" << QByteArray("\x89PNG");
    }
    void undecodableBytesLeaveTheCacheAsItWas()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, bytes);
        ArtworkCache cache;
        fill(cache, 8);
        const auto before = cache.ids();
        const auto key = now(cache, art("t3", png(QColor(60, 0, 0))))->cacheKey();

        QVERIFY(!eventually(cache, art(id, bytes)));
        QCOMPARE(cache.decodeCount(), 9);
        // Nothing evicted, nothing replaced: the earlier pictures are still hits with the same object.
        QCOMPARE(cache.ids(), before);
        QCOMPARE(now(cache, art("t3", png(QColor(60, 0, 0))))->cacheKey(), key);
        QVERIFY(now(cache, art("t1", png(QColor(20, 0, 0)))));
        QCOMPARE(cache.decodeCount(), 9);
        // The bad bytes are tried again each time: a failure is not remembered as a picture.
        QVERIFY(!eventually(cache, art(id, bytes)));
        QCOMPARE(cache.decodeCount(), 10);
    }

    // A picture larger than a few thousand pixels is decoded on the worker, at the largest size the
    // artwork is drawn: its shorter side at that size, its aspect ratio kept, never enlarged.
    void largePictureIsDecodedOffTheCallerAtTheDrawnSize_data()
    {
        const int side = ArtworkCache::pixelSide();
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<bool>("atOnce");
        const QColor colour(40, 140, 200);
        QTest::newRow("square") << flatPng({2000, 2000}, colour) << QSize(side, side) << false;
        QTest::newRow("wide") << flatPng({3000, 1000}, colour) << QSize(3 * side, side) << false;
        QTest::newRow("a strip, its long side bounded too")
            << flatPng({20000, 300}, colour) << QSize(4 * side, qRound(300.0 * 4 * side / 20000)) << false;
        QTest::newRow("JPEG") << png(colour, {2400, 1600}, "JPEG") << QSize(qRound(1.5 * side), side) << false;
        QTest::newRow("just too many pixels to read at once") << png(colour, {300, 300}) << QSize(side, side) << false;
        QTest::newRow("small, its own size") << png(colour, {400, 150}) << QSize(400, 150) << true;
        // Its size is known only once it is parsed, which is not done on the caller.
        QTest::newRow("a drawing") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                                 "<rect width=\"40\" height=\"30\" fill=\"#288cc8\"/></svg>")
                                   << QSize(40, 30) << false;
    }
    void largePictureIsDecodedOffTheCallerAtTheDrawnSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        QFETCH(bool, atOnce);
        ArtworkCache cache;
        QSignalSpy ready(&cache, &ArtworkCache::pictureReady);
        const auto first = cache.image(art("big", bytes));
        QCOMPARE(first.picture.has_value(), atOnce);
        QCOMPARE(bool(first.pending), !atOnce);
        QVERIFY(settle(cache));
        QCOMPARE(ready.count(), atOnce ? 0 : 1);

        const auto picture = now(cache, art("big", bytes));
        QVERIFY(picture);
        QCOMPARE(picture->size(), decoded);
        const QColor centre = picture->pixelColor(decoded.width() / 2, decoded.height() / 2);
        QVERIFY2(std::abs(centre.red() - 40) <= 3 && std::abs(centre.green() - 140) <= 3 && std::abs(centre.blue() - 200) <= 3,
                 qPrintable(centre.name()));
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(cache.ids(), QStringList{"big"});
        QCOMPARE(now(cache, art("big", bytes))->cacheKey(), picture->cacheKey());
    }

    // Views asking for the same picture while it is decoded share one decode; it runs on as long as
    // any of them still waits.
    void oneDecodeForTheSameBytes()
    {
        ArtworkCache cache;
        const QByteArray bytes = flatPng({1500, 1500}, Qt::darkCyan);
        auto tile = cache.image(art("cover", bytes));
        auto thumb = cache.image(art("cover", bytes));
        QVERIFY(tile.pending);
        QCOMPARE(thumb.pending, tile.pending);
        tile.pending.reset();
        QVERIFY(settle(cache));
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(cache.ids(), QStringList{"cover"});
        QVERIFY(now(cache, art("cover", bytes)));
    }

    // A decode whose picture no one waits for any more is never stored: a run of covers going by
    // leaves only the one still shown.
    void staleDecodeIsDropped_data()
    {
        QTest::addColumn<QString>("nextId");
        QTest::newRow("another cover follows") << "next";
        QTest::newRow("new bytes under the same id") << "cover";
    }
    void staleDecodeIsDropped()
    {
        QFETCH(QString, nextId);
        ArtworkCache cache;
        QSignalSpy ready(&cache, &ArtworkCache::pictureReady);
        const QByteArray stale = flatPng({1200, 1200}, Qt::red);
        const QByteArray shown = flatPng({1200, 1200}, Qt::blue);
        auto passing = cache.image(art("cover", stale));
        QVERIFY(passing.pending);
        auto wanted = cache.image(art(nextId, shown));
        QVERIFY(wanted.pending);
        passing.pending.reset();
        QVERIFY(settle(cache));

        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), nextId);
        QCOMPARE(cache.ids(), QStringList{nextId});
        QCOMPARE(now(cache, art(nextId, shown))->pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(cache.decodeCount() >= 1 && cache.decodeCount() <= 2);
        // The passing cover is not kept: asked for again, it has to be decoded again.
        QVERIFY(cache.image(art("cover", stale)).pending);
        QVERIFY(settle(cache));
    }

    // A small file may declare a picture far too large to read safely; it is refused from its
    // header, however well the reader could scale it down while reading.
    void declaredSizeBoundsTheRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("5600 x 5600") << whiteBitPng({5600, 5600}) << true;
        QTest::newRow("6000 x 6000, past the bound") << flatPng({6000, 6000}, Qt::white) << false;
        QTest::newRow("60000 x 60000 declared over 8 x 8 pixels") << declaring(whiteBitPng({8, 8}), {60000, 60000}) << false;
    }
    void declaredSizeBoundsTheRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QVERIFY(bytes.size() < 2 * 1024 * 1024);
        QCOMPARE(decodeArtwork(bytes, 156, true).has_value(), decodes);

        ArtworkCache cache;
        fill(cache, 3);
        const auto picture = eventually(cache, art("bomb", bytes));
        QCOMPARE(picture.has_value(), decodes);
        QCOMPARE(cache.ids(), decodes ? (idsFrom(1, 3) << "bomb") : idsFrom(1, 3));
        if (picture)
            QCOMPARE(picture->pixelColor(10, 10), QColor(Qt::white));
    }
};

QTEST_MAIN(ArtworkCacheTest)
#include "tst_artworkcache.moc"

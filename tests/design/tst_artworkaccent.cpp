// labels: unit qml
#include "design/AccentRefresher.h"
#include "design/ArtworkPalette.h"
#include "design/GradientWash.h"
#include "design/PngFixture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <memory>

// Q_IMPORT_QML_PLUGIN links the statically built design plugin into the test, so that "import
// Tavrenhold.Design" in qmlReadsTheSharedWash resolves.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)

using namespace tavrenhold;
using Accent = std::optional<ArtworkAccent>;

namespace {
ArtworkAccent fromBytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Writes the picture as PNG into memory, giving the encoded bytes that ArtworkPalette::accent and
// NotchImage::make take.
QByteArray encode(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A picture of size w x h filled with one colour.
QImage flat(QColor colour, int w = 64, int h = 64)
{
    // ARGB32 keeps an alpha channel, so transparent and half-transparent fills carry their alpha
    // into the PNG.
    QImage picture(w, h, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

// A picture whose top `topRows` rows are one colour and the rest another.
QImage twoBands(QColor top, int topRows, QColor bottom, int size = 64)
{
    QImage picture = flat(bottom, size, size);
    QPainter painter(&picture);
    // Rows 0 to topRows - 1 take the top colour: with the default size, topRows 48 covers three
    // quarters of the area and 16 covers one quarter.
    painter.fillRect(0, 0, size, topRows, top);
    return picture;
}

// Already reduced pixels: the groups one after another, then opaque grey to fill the rest.
QByteArray pixels(const QList<QPair<int, QList<int>>> &groups)
{
    QByteArray bytes;
    // Each group adds count copies of its bytes, taken in the order given (RGBA), so a group of
    // 512 pixels takes 2048 bytes.
    for (const auto &[count, rgba] : groups) {
        for (int i = 0; i < count; ++i) {
            for (int c : rgba)
                bytes.append(char(c));
        }
    }
    // Padding only appends. Groups that already fill side x side pixels are neither cut nor
    // padded.
    while (bytes.size() < ArtworkPalette::side * ArtworkPalette::side * 4)
        bytes.append("\x80\x80\x80\xff", 4);
    return bytes;
}

// Two absent accents match, and an absent one never matches a present one. Otherwise every channel
// must lie within tolerance, so a tolerance of 0.0 demands exact equality.
bool near(const Accent &actual, const Accent &expected, double tolerance)
{
    if (actual.has_value() != expected.has_value())
        return false;
    if (!actual)
        return true;
    return std::abs(actual->r - expected->r) <= tolerance && std::abs(actual->g - expected->g) <= tolerance
           && std::abs(actual->b - expected->b) <= tolerance;
}

// Prints the channels back on the 0 to 255 scale with three decimals, so a failure shows how far
// off a rounded channel is.
QByteArray describe(const Accent &accent)
{
    if (!accent)
        return "none";
    return QByteArray("(") + QByteArray::number(accent->r * 255, 'f', 3) + ", " + QByteArray::number(accent->g * 255, 'f', 3)
           + ", " + QByteArray::number(accent->b * 255, 'f', 3) + ") / 255";
}

// The message is built into a temporary QByteArray. Its constData stays valid until the end of the
// QVERIFY2 statement.
#define COMPARE_ACCENT(actual, expected, tolerance) \
    QVERIFY2(near(actual, expected, tolerance),     \
             QByteArray("got " + describe(actual) + ", expected " + describe(expected)).constData())

const ArtworkAccent red{1, 0, 0};
const ArtworkAccent green{0, 1, 0};
const ArtworkAccent blue{0, 0, 1};

// Stand-in colour work: blocks until the test opens the gate of its bytes, then gives
// red for "red" and blue for "blue".
class Gates {
public:
    ~Gates() { openAll(); }

    AccentRefresher::Compute compute()
    {
        return [this](const QByteArray &bytes) -> Accent {
            // If a gate stays closed for ten seconds, the computation gives no accent instead of
            // blocking a pool thread for good.
            if (!gate(bytes)->tryAcquire(1, 10000))
                return std::nullopt;
            if (bytes == "red")
                return red;
            if (bytes == "blue")
                return blue;
            // Any bytes other than "red" or "blue" give no accent once their gate opens.
            return std::nullopt;
        };
    }
    // One release lets exactly one computation of those bytes through. A second computation of the
    // same bytes would need another open.
    void open(const QByteArray &bytes) { gate(bytes)->release(); }
    // Opens every gate, also those of work that has not started yet.
    void openAll()
    {
        QMutexLocker lock(&m_mutex);
        // The flag is set under the same lock that gate() takes. Gates created afterwards
        // therefore start with 100 permits, and work that has not yet asked for its gate passes
        // straight through.
        m_allOpen = true;
        for (const auto &gate : std::as_const(m_gates))
            gate->release(100);
    }

private:
    std::shared_ptr<QSemaphore> gate(const QByteArray &bytes)
    {
        QMutexLocker lock(&m_mutex);
        // operator[] inserts an empty pointer for unseen bytes, which is filled in below. Lookup
        // and creation both happen under the lock, so two threads asking for the same bytes share
        // one semaphore.
        auto &gate = m_gates[bytes];
        if (!gate)
            gate = std::make_shared<QSemaphore>(m_allOpen ? 100 : 0);
        // A shared pointer is returned so the caller can wait on the semaphore after the lock has
        // been released.
        return gate;
    }
    QMutex m_mutex;
    bool m_allOpen = false;
    QHash<QByteArray, std::shared_ptr<QSemaphore>> m_gates;
};

// Dereferences the optional from make, so the bytes must not be empty. Every call here passes
// "red" or "blue".
NotchImage art(const char *id, const char *bytes) { return *NotchImage::make(QString::fromLatin1(id), QByteArray(bytes)); }

// Lets every computation still running come back to the main thread.
void settle()
{
    // waitForDone blocks until all pool work has finished. The short qWait then runs the event
    // loop, so results queued back to the main thread are delivered before the test checks the
    // wash.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
}
} // namespace

class ArtworkAccentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Gated work blocks worker threads; make sure two of them can run side by side.
        QThreadPool::globalInstance()->setMaxThreadCount(4);
    }

    // Which reduced pixels count and which are candidates for a hue bucket. Half the bitmap holds
    // the pixel under test, the other half opaque grey: a candidate gives its own colour, a pixel
    // that only counts gives the mean with the grey, a skipped one leaves the grey alone.
    void pixelRules_data()
    {
        QTest::addColumn<QList<int>>("rgba");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("(0.8, 0.1, 0.1)") << QList<int>{204, 26, 26, 255} << "candidate";
        QTest::newRow("value just above 0.18") << QList<int>{46, 0, 0, 255} << "candidate";
        // 45 / 255 is about 0.176, under the value floor, while 46 / 255 in the row above is about
        // 0.180.
        QTest::newRow("value below 0.18") << QList<int>{45, 0, 0, 255} << "counts";
        QTest::newRow("value just below 0.92") << QList<int>{234, 100, 100, 255} << "candidate";
        // 235 / 255 is about 0.922, past the value ceiling. Pure red, at value 1.0, fails the same
        // rule.
        QTest::newRow("value above 0.92") << QList<int>{235, 100, 100, 255} << "counts";
        QTest::newRow("pure red") << QList<int>{255, 0, 0, 255} << "counts";
        QTest::newRow("saturation just above 0.18") << QList<int>{200, 163, 163, 255} << "candidate";
        // Saturation here is (max - min) / max: 35 / 200 = 0.175 falls short, while 37 / 200 =
        // 0.185 in the row above passes.
        QTest::newRow("saturation below 0.18") << QList<int>{200, 165, 165, 255} << "counts";
        // The saturation is 26 / 128, about 0.203, but the channel spread is 26 / 255, about
        // 0.102, which is under 0.12.
        QTest::newRow("saturated but delta below 0.12") << QList<int>{128, 102, 102, 255} << "counts";
        QTest::newRow("alpha just above half, colour as stored") << QList<int>{102, 13, 13, 128} << "candidate";
        // Alpha 127 of 255 is not above half, so the pixel is skipped. At 128 the stored colour
        // 102, 13, 13 is expected as is.
        QTest::newRow("alpha at half") << QList<int>{102, 13, 13, 127} << "skipped";
        QTest::newRow("transparent") << QList<int>{0, 0, 0, 0} << "skipped";
    }
    void pixelRules()
    {
        QFETCH(QList<int>, rgba);
        QFETCH(QString, outcome);
        // One group of 512 pixels of the colour under test; the rest of the bitmap is grey
        // padding.
        const auto accent = ArtworkPalette::accentOfPixels(pixels({{512, rgba}}));
        const ArtworkAccent own = fromBytes(rgba[0], rgba[1], rgba[2]);
        const ArtworkAccent grey = fromBytes(128, 128, 128);
        Accent expected;
        if (outcome == "candidate")
            expected = own;
        else if (outcome == "counts")
            expected = ArtworkAccent{(own.r + grey.r) / 2, (own.g + grey.g) / 2, (own.b + grey.b) / 2};
        else
            expected = grey;
        COMPARE_ACCENT(accent, expected, 1e-9);
    }

    // The heaviest bucket wins; on a tie the lower bucket does, wherever its pixels lie.
    void heaviestBucketWins_data()
    {
        QTest::addColumn<QByteArray>("bitmap");
        QTest::addColumn<ArtworkAccent>("expected");
        // The hue of 200, 60, 40 is 60 x (60 - 40) / 160 = 7.5 degrees. The hue of 40, 200, 60
        // below is 120 + 60 x 20 / 160 = 127.5.
        const QList<int> hue7{200, 60, 40, 255};   // bucket 0
        const QList<int> hue127{40, 200, 60, 255}; // bucket 4, same weight as hue7
        // The hue of 204, 26, 28 is 360 - 60 x 2 / 178, about 359.3. The hue of 204, 28, 26 is
        // about 0.7, so the two hues sit at opposite ends of the circle.
        const QList<int> hue359{204, 26, 28, 255}; // bucket 11
        const QList<int> hue1{204, 28, 26, 255};   // bucket 0, same weight as hue359
        QTest::newRow("tie, lower bucket first") << pixels({{512, hue7}, {512, hue127}}) << fromBytes(200, 60, 40);
        QTest::newRow("tie, lower bucket last") << pixels({{512, hue127}, {512, hue7}}) << fromBytes(200, 60, 40);
        // 513 against 511: a single extra pixel is enough to break the tie.
        QTest::newRow("one pixel more") << pixels({{511, hue7}, {513, hue127}}) << fromBytes(40, 200, 60);
        QTest::newRow("hue 359 is not bucket 0") << pixels({{512, hue359}, {512, hue1}}) << fromBytes(204, 28, 26);
        QTest::newRow("hue 359 heavier") << pixels({{513, hue359}, {511, hue1}}) << fromBytes(204, 26, 28);
        // A few vivid pixels outweigh many dull ones.
        QTest::newRow("weight over area") << pixels({{200, {30, 60, 150, 255}}, {800, {110, 150, 120, 255}}})
                                          << fromBytes(30, 60, 150);
    }
    void heaviestBucketWins()
    {
        QFETCH(QByteArray, bitmap);
        QFETCH(ArtworkAccent, expected);
        // Every bitmap here is built directly from reduced pixels, so nothing is scaled and the
        // tolerance is only floating-point rounding.
        COMPARE_ACCENT(ArtworkPalette::accentOfPixels(bitmap), Accent(expected), 1e-9);
    }

    // From encoded bytes: decoded, drawn into 32 x 32 and analysed. Scaling may round by one step.
    void accentOfPictures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Accent>("expected");
        QTest::addColumn<double>("tolerance");
        // Bytes that do not decode give no accent at all. This differs from a grey picture, which
        // does give one.
        QTest::newRow("not an image") << QByteArray("GIF89a but not really") << Accent() << 0.0;
        QTest::newRow("no bytes") << QByteArray() << Accent() << 0.0;
        QTest::newRow("fully transparent") << encode(flat(Qt::transparent)) << Accent() << 0.0;
        // Every pixel has alpha 127, so all are skipped. With no grey padding left to count, no
        // accent results.
        QTest::newRow("half transparent everywhere") << encode(flat(QColor(200, 40, 40, 127))) << Accent() << 0.0;
        // Grey has no candidates. The pixels that only count average to the grey itself.
        QTest::newRow("pure grey") << encode(flat(QColor(128, 128, 128))) << Accent(fromBytes(128, 128, 128)) << 1e-9;
        QTest::newRow("very dark red") << encode(flat(QColor(40, 5, 5))) << Accent(fromBytes(40, 5, 5)) << 1e-9;
        QTest::newRow("nearly white pink") << encode(flat(QColor(250, 200, 200))) << Accent(fromBytes(250, 200, 200)) << 1e-9;
        // 0.1 x 255 is 25.5, so the green and blue stored in the picture may round either way.
        // That is why the tolerance here is one step.
        QTest::newRow("(0.8, 0.1, 0.1)") << encode(flat(QColor::fromRgbF(0.8f, 0.1f, 0.1f), 100, 100))
                                         << Accent(fromBytes(204, 26, 26)) << 1.0 / 255;
        QTest::newRow("large flat blue") << encode(flat(QColor(40, 120, 200), 300, 200)) << Accent(fromBytes(40, 120, 200))
                                         << 1.0 / 255;
        // Read small: the same colour from a picture of tens of millions of pixels.
        QTest::newRow("huge flat blue") << tavrenhold::test::flatPng({5600, 5600}, QColor(40, 120, 200))
                                        << Accent(fromBytes(40, 120, 200)) << 1.0 / 255;
        // A 32 x 32 picture needs no scaling, so an exact match is required.
        QTest::newRow("exact 32 x 32") << encode(flat(QColor(40, 200, 60), 32, 32)) << Accent(fromBytes(40, 200, 60)) << 1e-9;
        // Both colours are candidates, and 48 of 64 rows go to 200, 60, 40, so the larger area
        // decides.
        QTest::newRow("two colours, area decides")
            << encode(twoBands(QColor(200, 60, 40), 48, QColor(40, 200, 60))) << Accent(fromBytes(200, 60, 40)) << 1.0 / 255;
        QTest::newRow("two colours, vivid quarter beats dull rest")
            << encode(twoBands(QColor(30, 60, 150), 16, QColor(110, 150, 120))) << Accent(fromBytes(30, 60, 150)) << 1.0 / 255;
        // 40, 200, 60 fills the top half and falls in bucket 4. 200, 60, 40 fills the bottom half
        // and falls in bucket 0. The weights are equal, so bucket 0 wins although its pixels come
        // last.
        QTest::newRow("two equal hue groups, lower bucket wins")
            << encode(twoBands(QColor(40, 200, 60), 32, QColor(200, 60, 40))) << Accent(fromBytes(200, 60, 40)) << 1.0 / 255;
    }
    void accentOfPictures()
    {
        QFETCH(QByteArray, data);
        QFETCH(Accent, expected);
        QFETCH(double, tolerance);
        COMPARE_ACCENT(ArtworkPalette::accent(data), expected, tolerance);
    }

    void pictureInAnotherColourSpaceIsReadInSrgb()
    {
        QImage picture = flat(QColor(150, 60, 50));
        // setColorSpace only tags the picture; the stored values stay 150, 60, 50 and the PNG
        // carries the Display P3 tag.
        picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        // The expected colour is the same values, mapped from Display P3 to sRGB by Qt's own
        // colour transform.
        const QColor inSrgb =
            QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(QColor(150, 60, 50));
        const auto accent = ArtworkPalette::accent(encode(picture));
        COMPARE_ACCENT(accent, Accent(fromBytes(inSrgb.red(), inSrgb.green(), inSrgb.blue())), 1.0 / 255);
        // Confirms the conversion actually took place: red must move more than five steps away
        // from the stored 150.
        QVERIFY(std::abs(accent->r - 150 / 255.0) > 5 / 255.0);
    }

    void washNotifiesOnlyOnChange()
    {
        GradientWash wash(nullptr);
        QSignalSpy changed(&wash, &GradientWash::accentChanged);
        // Each pair is the accent to set and the total number of notifications expected after it.
        // The blue of 1e-12 still notifies, so accents are compared exactly, not within a
        // tolerance.
        const QList<QPair<Accent, int>> steps{
            {std::nullopt, 0}, {red, 1},          {red, 1},  {ArtworkAccent{1, 0, 1e-12}, 2},
            {std::nullopt, 3}, {std::nullopt, 3}, {blue, 4},
        };
        for (const auto &[accent, notifications] : steps) {
            wash.setAccent(accent);
            QCOMPARE(wash.accent(), accent);
            QCOMPARE(changed.count(), notifications);
        }
    }

    void qmlReadsTheSharedWash()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tavrenhold.Design\n"
                          "QtObject { property bool has: GradientWash.hasAccent; property color tint: GradientWash.color }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("has").toBool(), false);

        // The QML bindings follow this change, so the GradientWash seen in QML is the object that
        // shared() returns.
        GradientWash::shared().setAccent(ArtworkAccent{0.8, 0.2, 0.4});
        QCOMPARE(object->property("has").toBool(), true);
        const QColor tint = object->property("tint").value<QColor>();
        QCOMPARE(tint.alphaF(), 1.0f);
        // A float tolerance is used because QColor stores channels in 16 bits rather than as
        // doubles.
        QVERIFY(qAbs(tint.redF() - 0.8f) < 1e-3f && qAbs(tint.greenF() - 0.2f) < 1e-3f && qAbs(tint.blueF() - 0.4f) < 1e-3f);

        // Puts the shared wash back to no accent and checks that the binding follows.
        GradientWash::shared().setAccent(std::nullopt);
        QCOMPARE(object->property("has").toBool(), false);
    }

    void refresherWorksOffTheMainThread()
    {
        GradientWash wash(nullptr);
        QSignalSpy changed(&wash, &GradientWash::accentChanged);
        // Atomic because the worker thread writes it while the main thread reads it.
        std::atomic<QThread *> workedOn = nullptr;
        AccentRefresher refresher(wash, [&workedOn](const QByteArray &bytes) {
            workedOn = QThread::currentThread();
            return ArtworkPalette::accent(bytes);
        });

        refresher.refresh(NotchImage::make("track", encode(flat(QColor(40, 120, 200)))));
        // The count is still 1 right after refresh returns, so the computation is not done
        // synchronously.
        QCOMPARE(refresher.inFlight(), 1);
        // QTRY_COMPARE runs the event loop, which lets the result queued from the worker reach the
        // wash.
        QTRY_COMPARE(refresher.inFlight(), 0);
        QVERIFY(workedOn.load() != nullptr);
        QVERIFY(workedOn.load() != QThread::currentThread());
        COMPARE_ACCENT(wash.accent(), Accent(fromBytes(40, 120, 200)), 1e-9);
        QCOMPARE(changed.count(), 1);

        // A picture without a usable colour clears the accent once it is worked out.
        refresher.refresh(NotchImage::make("next", QByteArray("not a picture")));
        QTRY_COMPARE(refresher.inFlight(), 0);
        QCOMPARE(wash.accent(), Accent());
        QCOMPARE(changed.count(), 2);
    }

    // The accent of a picture no longer shown is never applied, whichever result comes back first.
    void staleResultIsNeverApplied_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("staleFirst");
        QTest::addColumn<Accent>("expected");
        QTest::addColumn<int>("notifications");
        QTest::newRow("newer picture, stale back first") << "newer" << true << Accent(blue) << 1;
        QTest::newRow("newer picture, stale back last") << "newer" << false << Accent(blue) << 1;
        QTest::newRow("same id, new bytes, stale back last") << "same id" << false << Accent(blue) << 1;
        QTest::newRow("artwork gone") << "none" << false << Accent() << 1;
        QTest::newRow("services stopped") << "clear" << false << Accent() << 1;
        QTest::newRow("refresher gone") << "destroy" << false << Accent(green) << 0;
    }
    void staleResultIsNeverApplied()
    {
        QFETCH(QString, then);
        QFETCH(bool, staleFirst);
        QFETCH(Accent, expected);
        QFETCH(int, notifications);

        GradientWash wash(nullptr);
        // The wash starts green before the spy attaches, so a notification count of zero means the
        // wash was never touched.
        wash.setAccent(green);
        QSignalSpy changed(&wash, &GradientWash::accentChanged);
        Gates gates;
        // Held in a unique_ptr so the "destroy" row can delete the refresher while its computation
        // is still blocked at its gate.
        auto refresher = std::make_unique<AccentRefresher>(wash, gates.compute());

        refresher->refresh(art("first", "red"));
        if (then == "newer")
            refresher->refresh(art("second", "blue"));
        else if (then == "same id")
            refresher->refresh(art("first", "blue"));
        else if (then == "none")
            refresher->refresh(std::nullopt);
        else if (then == "clear")
            refresher->clear();
        else
            refresher.reset();

        // With a newer picture two computations run; let them come back in the row's order.
        if (then == "newer" || then == "same id") {
            // Both computations are still blocked at their gates here, so both are in flight.
            QCOMPARE(refresher->inFlight(), 2);
            gates.open(staleFirst ? "red" : "blue");
            QTRY_COMPARE(refresher->inFlight(), 1);
            // When red comes back first it is dropped and the wash stays green. Otherwise blue is
            // applied while red is still blocked.
            QCOMPARE(wash.accent(), staleFirst ? Accent(green) : Accent(blue));
        }
        // Releases whatever is still blocked, including the computation of a refresher that has
        // already been destroyed.
        gates.openAll();
        settle();
        // In the "destroy" row the pointer is null, so only the wash is checked.
        if (refresher)
            QCOMPARE(refresher->inFlight(), 0);
        QCOMPARE(wash.accent(), expected);
        // In the "none" and "clear" rows the single notification is the change to no accent; red
        // is never applied. In the "destroy" row no late result reaches the wash.
        QCOMPARE(changed.count(), notifications);
    }

    void sameAccentFromAnotherPictureNotifiesOnce()
    {
        GradientWash wash(nullptr);
        QSignalSpy changed(&wash, &GradientWash::accentChanged);
        // Runs the real analysis as the computation, passed as a function pointer.
        AccentRefresher refresher(wash, &ArtworkPalette::accent);
        refresher.refresh(NotchImage::make("a", encode(flat(QColor(40, 120, 200)))));
        QTRY_COMPARE(refresher.inFlight(), 0);
        // Different bytes, 32 x 32 instead of 64 x 64, give the same accent, so setting it a
        // second time is not a change.
        refresher.refresh(NotchImage::make("b", encode(flat(QColor(40, 120, 200), 32, 32))));
        QTRY_COMPARE(refresher.inFlight(), 0);
        COMPARE_ACCENT(wash.accent(), Accent(fromBytes(40, 120, 200)), 1e-9);
        QCOMPARE(changed.count(), 1);
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test. The moc include
// below is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ArtworkAccentTest)
#include "tst_artworkaccent.moc"

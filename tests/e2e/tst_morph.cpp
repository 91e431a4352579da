// labels: x11 e2e
// The built program on a private X display with openbox and no compositor, where the window is cut
// to the surface by its bounding shape. Opening and closing, the shape moves with the surface through
// the sizes between the collapsed bar and the open panel and comes to rest on the target outline;
// mid-way, the screen shows no black where nothing is drawn. The shape's changes are read from the
// server's shape events, the screen from the root window while the server is grabbed (so the shape
// read with it is the one on screen).
#include "ProgramRig.h"
#include "design/NotchSilhouette.h"

#include <QImage>
#include <QJsonObject>
#include <QRegion>

#include <xcb/shape.h>

#include <poll.h>

#include <algorithm>
#include <functional>
#include <utility>

using tavrenhold::platform::x11::Reply;
using tavrenhold::test::Openbox;
using tavrenhold::test::ProgramRig;
using tavrenhold::test::XDriver;

namespace {

constexpr double expandedWidth = 480;
// The desktop below the panel, painted by the server itself (the window's background).
constexpr uint32_t backdropPixel = 0x4696dc;

// One look at the screen, with the panel's bounding shape as it was at that moment.
struct Grab {
    QImage image;  // the shape's bounding rectangle of the root window
    QRegion shape; // image coordinates
};

// What a grab tells.
struct Reading {
    int topCentre = 0;         // the brightness of the surface's top centre
    double drawnExpansion = 0; // how open the material is drawn, from the top centre: 0 black, 1 open
    int blackInside = 0;       // pure black pixels inside the shape, off its rim

    // Drawn well between closed and open: the material is never pure black then.
    [[nodiscard]] bool midway() const { return drawnExpansion >= 0.15 && drawnExpansion <= 0.85; }
};

// Every change of the bounding shape from a trigger until the shape rests, with grabs along the way.
struct Morph {
    QList<QSize> sizes;   // the distinct sizes the shape took, in order
    int changes = 0;      // shape changes the server reported
    bool settled = false; // a second passed without any change
    QRegion start;
    QRegion end;
    QList<Reading> readings;
    int topCentreReference = 0; // the brightest top centre once the shape moved
    QImage worst;               // the grab with the most black inside the shape mid-way

    [[nodiscard]] QList<Reading> midway() const
    {
        QList<Reading> found;
        for (const Reading &r : readings) {
            if (r.midway())
                found.append(r);
        }
        return found;
    }
};

int pixels(const QRegion &region)
{
    int count = 0;
    for (const QRect &r : region)
        count += r.width() * r.height();
    return count;
}

int brightness(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}); }

QString sizesText(const QList<QSize> &sizes)
{
    QStringList parts;
    for (const QSize &s : sizes)
        parts << QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    return parts.join(QLatin1Char(' '));
}

} // namespace

class MorphTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_screen = QGuiApplication::primaryScreen()->geometry();
        m_centreX = m_screen.center().x() + 1; // the middle of an even width
        QVERIFY(m_rig.startBus());
        QVERIFY(m_openbox.start(m_driver.connection()));
        QVERIFY2(!compositorRuns(), "a compositing manager owns the screen's selection");

        // The desktop: a window of one colour that the server repaints itself wherever it shows again.
        m_backdrop = xcb_generate_id(m_driver.c());
        const uint32_t values[] = {backdropPixel, 1};
        xcb_create_window(m_driver.c(), XCB_COPY_FROM_PARENT, m_backdrop, m_driver.root(), 0, 0, uint16_t(m_screen.width()),
                          uint16_t(m_screen.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_driver.c(), m_backdrop);
        m_driver.sync();

        // A solid material: its open colour is never pure black in either scheme, so pure black is
        // what the window shows where nothing is drawn. The open panel is light, the closing one dark.
        QVERIFY(m_rig.writeDefaults({{QStringLiteral("style.theme"), QStringLiteral("light")},
                                     {QStringLiteral("style.material"), QStringLiteral("solid")},
                                     {QStringLiteral("notch.expandedWidth"), expandedWidth}}));
        m_driver.moveTo(100, m_screen.height() - 100); // far from the notch
        m_rig.start();
        QVERIFY2(m_rig.program.waitForStarted(10000), qPrintable(m_rig.program.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return (m_panel = findPanel()) != XCB_WINDOW_NONE; }, 20000), "no panel window");
        updatePanelRect();
        xcb_shape_select_input(m_driver.c(), m_panel, 1);
        m_driver.sync();
        // The collapsed bar is on screen once the shape is the bar's: narrower than the open panel,
        // 44 high.
        QVERIFY2(QTest::qWaitFor([&] { return shapeExtents().height() == 44; }, 20000), qPrintable(report()));
        drainEvents();
    }

    void cleanupTestCase()
    {
        ProgramRig::stop(m_rig.program);
        m_openbox.stop();
    }

    // Opening from rest, then closing again: the shape passes through the sizes between the bar and
    // the panel, each direction, ending on the target outline, and the screen shows no black outside
    // the drawn surface mid-way. Frames come when a loaded machine lets them: the two are made again
    // (a few times at most) until a grab has caught each mid-way and each has passed through several
    // sizes.
    void shapeFollowsTheSurface()
    {
        const QRegion collapsed = shape();
        const QRect bar = collapsed.boundingRect();
        QVERIFY2(bar.width() < expandedWidth, qPrintable(report()));

        qsizetype openedMidway = 0;
        qsizetype closedMidway = 0;
        int openedBetween = 0;
        int closedBetween = 0;
        const auto caught = [&] { return openedMidway > 0 && closedMidway > 0 && openedBetween >= 3 && closedBetween >= 3; };
        for (int round = 0; round < 4 && !caught(); ++round) {
            // Up to the top edge above the notch, it opens; away from it, it closes after the grace.
            m_driver.moveTo(m_centreX, 300);
            const Morph opening = record([&] { m_driver.moveTo(m_centreX, 0); });
            const Morph closing = record([&] { m_driver.moveTo(m_centreX, m_screen.height() - 100); });
            for (const auto &[name, morph] : {std::pair{"opening", &opening}, std::pair{"closing", &closing}}) {
                int black = 0;
                for (const Reading &r : morph->midway())
                    black = std::max(black, r.blackInside);
                qInfo("%s: %lld shape sizes in %d changes (%s); %lld grabs mid-way, at most %d black pixels "
                      "inside the shape",
                      name, qlonglong(morph->sizes.size()), morph->changes, qPrintable(sizesText(morph->sizes)),
                      qlonglong(morph->midway().size()), black);
            }

            // The open outline: the expanded width (less the flares' first row), from the top edge,
            // centred, far taller than the bar, rounded by the open panel's radii.
            const QRect open = opening.end.boundingRect();
            QVERIFY2(open.width() <= expandedWidth && open.width() >= expandedWidth - 10, qPrintable(report()));
            QCOMPARE(open.top(), 0);
            QVERIFY2(qAbs(m_panelRect.x() + open.center().x() - m_centreX) <= 1, qPrintable(report()));
            QVERIFY2(open.height() > 3 * bar.height(), qPrintable(report()));
            const QRectF openSurface(open.center().x() + 0.5 - expandedWidth / 2, 0, expandedWidth, open.height());
            const QRegion openOutline(tavrenhold::NotchSilhouette{15, 32}.path(openSurface).toFillPolygon().toPolygon(),
                                      Qt::WindingFill);
            const int mismatch = pixels(opening.end ^ openOutline);
            QVERIFY2(mismatch <= open.height() / 4,
                     qPrintable(QStringLiteral("%1 pixels off the open outline").arg(mismatch)));
            int between = 0;
            checkMorph(opening, bar.size(), open.size(), between);
            openedBetween = std::max(openedBetween, between);
            if (QTest::currentTestFailed())
                return;

            // Closed again on the very outline it opened from.
            QCOMPARE(closing.end, collapsed);
            checkMorph(closing, open.size(), bar.size(), between);
            closedBetween = std::max(closedBetween, between);
            if (QTest::currentTestFailed())
                return;
            openedMidway += opening.midway().size();
            closedMidway += closing.midway().size();
        }
        QVERIFY2(openedMidway > 0, "no grab caught the opening mid-way");
        QVERIFY2(closedMidway > 0, "no grab caught the closing mid-way");
        // A bounding shape that jumps from one end to the other shows no size between them in any round.
        QVERIFY2(openedBetween >= 3, qPrintable(QStringLiteral("at most %1 sizes between opening").arg(openedBetween)));
        QVERIFY2(closedBetween >= 3, qPrintable(QStringLiteral("at most %1 sizes between closing").arg(closedBetween)));
    }

private:
    // Sizes changing one way only, ending on the target, and how many lie strictly between the two
    // ends (a loaded machine draws fewer, so the caller asks for several over its rounds); in every
    // grab taken mid-way, no black inside the shape beyond its anti-aliased edge.
    void checkMorph(const Morph &morph, QSize from, QSize to, int &between)
    {
        const QString text = QStringLiteral("sizes: ") + sizesText(morph.sizes);
        QVERIFY2(!morph.sizes.isEmpty() && morph.sizes.constLast() == to, qPrintable(text));
        between = 0;
        for (qsizetype i = 0; i < morph.sizes.size(); ++i) {
            const QSize s = morph.sizes[i];
            const bool inside =
                s.width() > std::min(from.width(), to.width()) && s.width() < std::max(from.width(), to.width())
                && s.height() > std::min(from.height(), to.height()) && s.height() < std::max(from.height(), to.height());
            between += inside;
            // Damped nearly critically, the spring overshoots by less than a point: each edge of the
            // centred outline rounds on its own, so the width passes the target by 2 pixels at most.
            // It moves one way only until it passes the target (a pixel back for rounding); once past
            // it comes back, and a loaded machine's sparse frames may show that in one step.
            const bool growing = to.width() > from.width();
            const int beyond = growing ? s.width() - to.width() : to.width() - s.width();
            QVERIFY2(beyond <= 2, qPrintable(text));
            if (i > 0) {
                const int step = s.width() - morph.sizes[i - 1].width();
                const bool forward = growing ? step >= -1 : step <= 1;
                const bool comingBack =
                    (growing ? morph.sizes[i - 1].width() > to.width() : morph.sizes[i - 1].width() < to.width())
                    && beyond >= 0;
                QVERIFY2(forward || comingBack, qPrintable(text));
            }
        }
        // At rest nothing more is sent.
        QVERIFY2(morph.settled, qPrintable(text));

        for (const Reading &r : morph.midway()) {
            if (!morph.worst.isNull())
                morph.worst.save(QDir::temp().filePath(QStringLiteral("tavrenhold-morph-black.png")));
            QVERIFY2(r.blackInside == 0, qPrintable(QStringLiteral("%1 black pixels inside the shape at %2 open; %3")
                                                        .arg(r.blackInside)
                                                        .arg(r.drawnExpansion)
                                                        .arg(text)));
        }
    }

    // Runs `trigger`, then follows the panel's bounding shape until it has not changed for a second,
    // grabbing the screen at each change and in between.
    Morph record(const std::function<void()> &trigger)
    {
        Morph morph;
        updatePanelRect();
        drainEvents();
        morph.start = shape();
        QSize last = morph.start.boundingRect().size();
        std::vector<std::pair<qsizetype, Grab>> blackGrabs; // by reading
        const auto read = [&](const Grab &g) {
            Reading r;
            r.topCentre = topCentre(g);
            r.blackInside = blackInside(g);
            // A few kept to show what went wrong (a collapsed bar is all black: not those).
            if (r.blackInside > 0 && r.topCentre > 0 && blackGrabs.size() < 10)
                blackGrabs.emplace_back(morph.readings.size(), g);
            morph.readings.append(r);
        };
        trigger();
        QElapsedTimer sinceChange;
        QElapsedTimer sinceGrab;
        QElapsedTimer overall;
        overall.start();
        while (overall.elapsed() < 20000 && (!sinceChange.isValid() || sinceChange.elapsed() < 1000)) {
            bool changed = false;
            pollfd fd{xcb_get_file_descriptor(m_driver.c()), POLLIN, 0};
            ::poll(&fd, 1, 5);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_driver.c())) {
                const auto *notify = reinterpret_cast<const xcb_shape_notify_event_t *>(event);
                if ((event->response_type & 0x7f) == shapeEventBase() + XCB_SHAPE_NOTIFY && notify->affected_window == m_panel
                    && notify->shape_kind == XCB_SHAPE_SK_BOUNDING) {
                    changed = true;
                    ++morph.changes;
                    const QSize size(notify->extents_width, notify->extents_height);
                    if (size != last)
                        morph.sizes.append(last = size);
                }
                std::free(event);
            }
            if (changed)
                sinceChange.start();
            // At each change, and between changes too: a shape ahead of the drawing would show black
            // until the drawing catches up.
            const bool grabDue = changed || !sinceGrab.isValid() || sinceGrab.elapsed() >= 15;
            if (sinceChange.isValid() && grabDue && morph.readings.size() < 300) {
                read(grab());
                sinceGrab.start();
            }
        }
        morph.settled = sinceChange.isValid() && sinceChange.elapsed() >= 1000;
        morph.end = shape();
        read(grab());

        // How open the material is drawn, against the brightest top centre once the shape moved.
        for (const Reading &r : std::as_const(morph.readings))
            morph.topCentreReference = std::max(morph.topCentreReference, r.topCentre);
        for (Reading &r : morph.readings)
            r.drawnExpansion = morph.topCentreReference > 0 ? double(r.topCentre) / morph.topCentreReference : 0;
        int worst = 0;
        for (const auto &[index, g] : blackGrabs) {
            const Reading &r = morph.readings[index];
            if (r.midway() && r.blackInside > worst) {
                worst = r.blackInside;
                morph.worst = g.image;
            }
        }
        return morph;
    }

    // The top centre of the surface, always inside it and above all content: pure black collapsed,
    // the open colour open, in between while the material springs.
    int topCentre(const Grab &g) const
    {
        const int x = g.shape.boundingRect().center().x();
        int sum = 0;
        for (int dx = -2; dx <= 2; ++dx)
            sum += brightness(g.image.pixel(x + dx, 1));
        return sum / 5;
    }

    // Pure black pixels (a transparent pixel without a compositor) inside the shape, leaving out its
    // one-pixel rim, where anti-aliasing fades the drawing out.
    static int blackInside(const Grab &g)
    {
        QRegion inner = g.shape;
        for (const QPoint shift : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
            inner &= g.shape.translated(shift);
        int count = 0;
        for (const QRect &r : inner) {
            const QRect clipped = r & g.image.rect();
            for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(g.image.constScanLine(y));
                for (int x = clipped.left(); x <= clipped.right(); ++x)
                    count += (line[x] & 0xffffff) == 0;
            }
        }
        return count;
    }

    // The screen under the panel's shape, and the shape, as they are at one moment.
    Grab grab()
    {
        xcb_connection_t *c = m_driver.c();
        xcb_grab_server(c);
        Grab g;
        const QRegion windowShape = shape();
        const QRect box = windowShape.boundingRect().translated(m_panelRect.topLeft()) & m_screen;
        Reply<xcb_get_image_reply_t> image(
            box.isEmpty()
                ? nullptr
                : xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_driver.root(), int16_t(box.x()),
                                                    int16_t(box.y()), uint16_t(box.width()), uint16_t(box.height()), ~0u),
                                      nullptr));
        xcb_ungrab_server(c);
        xcb_flush(c);
        if (image && image->depth == 24) {
            // 32 bits a pixel, blue first: the layout of RGB32 on this machine.
            g.image = QImage(xcb_get_image_data(image.get()), box.width(), box.height(), QImage::Format_RGB32).copy();
            g.shape = windowShape.translated(m_panelRect.topLeft() - box.topLeft());
        }
        return g;
    }

    [[nodiscard]] QRegion shape() const
    {
        QRegion region;
        Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
            m_driver.c(), xcb_shape_get_rectangles(m_driver.c(), m_panel, XCB_SHAPE_SK_BOUNDING), nullptr));
        if (!reply)
            return region;
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        return region;
    }

    [[nodiscard]] QRect shapeExtents() const
    {
        Reply<xcb_shape_query_extents_reply_t> reply(
            xcb_shape_query_extents_reply(m_driver.c(), xcb_shape_query_extents(m_driver.c(), m_panel), nullptr));
        if (!reply || !reply->bounding_shaped)
            return {};
        return QRect(reply->bounding_shape_extents_x, reply->bounding_shape_extents_y, reply->bounding_shape_extents_width,
                     reply->bounding_shape_extents_height);
    }

    [[nodiscard]] int shapeEventBase() const
    {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_driver.c(), &xcb_shape_id);
        return ext && ext->present ? ext->first_event : -1;
    }

    void drainEvents()
    {
        m_driver.sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_driver.c()))
            std::free(event);
    }

    [[nodiscard]] bool compositorRuns()
    {
        const xcb_atom_t selection = m_driver.connection().atom("_NET_WM_CM_S0");
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_driver.c(), xcb_get_selection_owner(m_driver.c(), selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The panel's place on the screen.
    void updatePanelRect()
    {
        const QList<QRect> places = tavrenhold::test::windowPlaces(m_driver, QByteArray::number(m_panel));
        if (places.size() == 1)
            m_panelRect = places.constFirst();
    }

    // The program's panel: the mapped override-redirect window named Tavrenhold.
    xcb_window_t findPanel()
    {
        for (const xcb_window_t window : m_driver.stacking()) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_driver.c(), xcb_get_window_attributes(m_driver.c(), window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !attributes->override_redirect)
                continue;
            Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
                m_driver.c(), xcb_get_property(m_driver.c(), 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                nullptr));
            if (!name
                || QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                              xcb_get_property_value_length(name.get()))
                       != "Tavrenhold")
                continue;
            return window;
        }
        return XCB_WINDOW_NONE;
    }

    QString report()
    {
        const QRect extents = shapeExtents();
        QString text = QStringLiteral("panel %1,%2 %3x%4; shape %5,%6 %7x%8")
                           .arg(m_panelRect.x())
                           .arg(m_panelRect.y())
                           .arg(m_panelRect.width())
                           .arg(m_panelRect.height())
                           .arg(extents.x())
                           .arg(extents.y())
                           .arg(extents.width())
                           .arg(extents.height());
        const QByteArray errors = m_rig.program.readAllStandardError();
        if (!errors.isEmpty())
            text += QStringLiteral("\nprogram: ") + QString::fromLocal8Bit(errors);
        return text;
    }

    XDriver m_driver;
    Openbox m_openbox;
    ProgramRig m_rig;
    xcb_window_t m_backdrop = XCB_WINDOW_NONE;
    xcb_window_t m_panel = XCB_WINDOW_NONE;
    QRect m_panelRect;
    QRect m_screen;
    int m_centreX = 0;
};

int main(int argc, char **argv) { return tavrenhold::test::runOnPrivateDisplay<MorphTest>(argc, argv); }

#include "tst_morph.moc"

#include "ArtworkTile.h"
#include "design/RoundedPicture.h"

#include "design/ArtworkCache.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavrenhold {

ArtworkTile::ArtworkTile(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // A large picture comes back from its decode later; look again once the awaited one is in.
    connect(&ArtworkCache::shared(), &ArtworkCache::pictureReady, this, [this](const QString &id) {
        if (m_pending && m_pane && m_pane->artwork() && m_pane->artwork()->id == id)
            lookUp();
    });
}

void ArtworkTile::setPane(MusicPane *pane)
{
    if (pane == m_pane)
        return;
    disconnect(m_artworkConnection);
    m_pane = pane;
    if (m_pane)
        m_artworkConnection = connect(m_pane, &MusicPane::artworkChanged, this, &ArtworkTile::lookUp);
    Q_EMIT paneChanged();
    lookUp();
}

void ArtworkTile::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void ArtworkTile::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    Q_EMIT fillChanged();
    update();
}

void ArtworkTile::lookUp()
{
    QImage picture;
    // The new claim is taken before the old one goes, so a decode this tile still waits for runs on.
    ArtworkCache::Claim pending;
    if (m_pane && m_pane->artwork()) {
        auto found = ArtworkCache::shared().image(*m_pane->artwork());
        if (found.picture)
            picture = std::move(*found.picture);
        pending = std::move(found.pending);
    }
    m_pending = std::move(pending);
    const bool had = hasPicture();
    m_picture = std::move(picture);
    if (had != hasPicture())
        Q_EMIT hasPictureChanged();
    update();
}

void ArtworkTile::paint(QPainter *painter)
{
    paintRoundedPicture(*painter, QRectF(0, 0, width(), height()), m_radius, m_picture, m_fill);
}

} // namespace tavrenhold

/*
 * Judges whether a drag over the well carries files the shelf takes, and on a drop hands them to
 * the DropPane. Entering judges the drag once into m_takesDrag; moves reuse that judgement,
 * leaving clears it, and the drop reuses it or judges afresh. A drop takes this machine's file:
 * URLs and, when the source promises a file, asks it through DirectSave to write that file into a
 * fresh staging folder under the shelf directory. The parking itself is queued on the pane, so the
 * drop is answered before any copy starts.
 */
#include "DropWellView.h"

#include "ShelfFiles.h"
#include "platform/DirectSave.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUuid>

namespace tavrenhold {

namespace {

constexpr qsizetype maxNameBytes = 255;

QString fallbackName() { return QStringLiteral("Dropped File"); }

bool isLocalFile(const QUrl &url)
{
    return url.scheme() == QLatin1String("file") && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))
           && !url.path().isEmpty();
}

} // namespace

DropWellView::DropWellView(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
    setAcceptedMouseButtons(Qt::NoButton);
}

DropWellView::~DropWellView() = default;

void DropWellView::setPane(DropPane *pane)
{
    if (m_pane == pane)
        return;
    m_pane = pane;
    Q_EMIT paneChanged();
}

void DropWellView::setDirectSave(std::unique_ptr<platform::DirectSave> directSave)
{
    m_directSave = std::move(directSave);
    // Marked as made even when `directSave` is null, so receivePromise never creates the display's
    // own; every promise then fails.
    m_directSaveMade = true;
}

bool DropWellView::acceptable(const QMimeData *data, bool fromThisProgram)
{
    // Drags from this program are refused before any format is read.
    if (!data || fromThisProgram)
        return false;
    if (data->hasFormat(QLatin1String(promiseFormat)))
        return true;
    return !localFiles(data).isEmpty();
}

QList<QUrl> DropWellView::localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (isLocalFile(url))
            files.append(url);
    }
    return files;
}

QString DropWellView::promisedFileName(const QByteArray &suggested)
{
    QString name = QString::fromUtf8(suggested);
    name.remove(QChar(0));
    // With no "/" lastIndexOf gives -1, so mid(0) keeps the whole name; "a/b/c.txt" gives "c.txt",
    // while "dir/" gives an empty name and so the fallback.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return fallbackName();
    return shelf::fitName(name, maxNameBytes);
}

std::optional<QString> DropWellView::receivePromise(const QMimeData *data)
{
    // Created lazily, on the first promise only.
    if (!m_directSaveMade) {
        m_directSave = platform::DirectSave::create();
        m_directSaveMade = true;
    }
    if (!m_pane || !m_directSave)
        return std::nullopt;
    const auto suggested = m_directSave->suggestedName();
    const QString name = promisedFileName(suggested.value_or(QByteArray()));
    // A fresh folder of its own, so the source's name can never meet another file.
    const QString staging =
        m_pane->directory() + QStringLiteral("/staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(staging))
        return std::nullopt;
    const QString path = staging + QLatin1Char('/') + name;
    if (!m_directSave->setTarget(QUrl::fromLocalFile(path).toEncoded())) {
        (void)QDir().rmdir(staging); // nothing was asked of the source
        return std::nullopt;
    }
    // Asking for the data is the request to save: "S" once the file is written.
    const QByteArray answer = data->data(QLatin1String(promiseFormat));
    // Whatever is at the path is the shelf's to judge, a link that leads nowhere included: the shelf
    // parks only a regular file, and removes the staging folder either way.
    if (answer != "S" || !shelf::facts(path))
        return std::nullopt; // the staging folder stays until the next start
    return path;
}

bool DropWellView::take(const QMimeData *data)
{
    if (!m_pane || !data)
        return false;
    const QList<QUrl> files = localFiles(data);
    std::optional<QString> promised;
    const bool promises = data->hasFormat(QLatin1String(promiseFormat));
    // The promise is answered here, inside the drop, because it reads `data`, which the queued
    // call below does not keep.
    if (promises)
        promised = receivePromise(data);
    // A promise that failed still counts as taken: the drop returns true with only the local
    // files, possibly none.
    if (files.isEmpty() && !promises)
        return false;
    // Parking copies the files: done after the drop has been answered.
    QTimer::singleShot(0, m_pane.data(), [pane = m_pane, files, promised] {
        if (!pane)
            return;
        pane->ingest(files);
        // The pane is checked again after ingest returns.
        if (promised && pane)
            pane->adoptPromisedFile(*promised);
    });
    return true;
}

void DropWellView::dragEnterEvent(QDragEnterEvent *event)
{
    // A non-null source means the drag started in this program; this line always sets m_takesDrag,
    // so the dereference below is sound.
    m_takesDrag = m_pane && acceptable(event->mimeData(), event->source() != nullptr);
    if (!*m_takesDrag) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_pane->beginTargeting();
}

void DropWellView::dragMoveEvent(QDragMoveEvent *event)
{
    // A move with no judgement (no enter reached this well) judges once and keeps the result for
    // later moves.
    if (!m_takesDrag)
        m_takesDrag = acceptable(event->mimeData(), event->source() != nullptr);
    if (!m_pane || !*m_takesDrag) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropWellView::dragLeaveEvent(QDragLeaveEvent *)
{
    // Cleared so the next drag is judged afresh.
    m_takesDrag.reset();
    endTargeting();
}

void DropWellView::dropEvent(QDropEvent *event)
{
    // Targeting ends first, whatever the drop's outcome.
    endTargeting();
    const bool takes = m_takesDrag ? *m_takesDrag : acceptable(event->mimeData(), event->source() != nullptr);
    m_takesDrag.reset();
    if (!m_pane || !takes || !take(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropWellView::endTargeting()
{
    if (m_pane)
        m_pane->endTargeting();
}

} // namespace tavrenhold

#include "FileDragSource.h"

#include "design/Symbols.h"
#include "platform/FileWorkspace.h"

#include <QApplication>
#include <QDrag>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <memory>
#include <utility>

namespace tavrenhold {

namespace {

// X11 reads a drag's data after exec() returns (the receiver asks when it takes the drop): the
// last drag stays alive until the next one starts. Its source (its parent) is the application,
// which outlives any chip.
QPointer<QDrag> &lastDrag()
{
    static QPointer<QDrag> drag;
    return drag;
}

QPixmap iconFor(const QString &path, qreal ratio)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (!icon.isNull())
        return icon.pixmap(QSize(FileDragSource::iconSize, FileDragSource::iconSize), ratio);
    // No icon theme: our own document symbol.
    if (const auto path = Symbols::path(QStringLiteral("doc")))
        icon = QIcon(*path);
    return icon.isNull() ? QPixmap() : icon.pixmap(QSize(FileDragSource::iconSize, FileDragSource::iconSize), ratio);
}

// Holds back the release that ends a drag while its copy is being made, and lets it through once
// the copy has settled: the drop, and with it the receiver's request for the data, comes when the
// copy is whole (a Qt receiver gives up on a request after 5 s). Qt runs a drag by filtering the
// application's events inside QDrag::exec(); this filter goes in from inside that loop, after Qt's
// own, so it sees events first. Only a release over a target that accepts the drag is held: one
// elsewhere cancels the drag at once. Pointer events after a held release are dropped, so the drop
// lands where the button was let go. Esc still cancels.
class ReleaseHold final : public QObject {
public:
    ReleaseHold(QDrag &drag, DragOutData &data) : m_data(&data)
    {
        connect(&drag, &QDrag::actionChanged, this,
                [this](Qt::DropAction action) { m_accepted = action != Qt::IgnoreAction; });
        connect(&data, &DragOutData::settled, this, &ReleaseHold::letGo);
        QTimer::singleShot(0, this, [this] {
            if (!m_done)
                QCoreApplication::instance()->installEventFilter(this);
        });
    }
    ~ReleaseHold() override { letGo(); }
    ReleaseHold(const ReleaseHold &) = delete;
    ReleaseHold &operator=(const ReleaseHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (m_held)
                return true;
            if (!m_accepted || !m_data || m_data->state() != DragOutData::State::copying
                || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
                return false;
            m_held.reset(static_cast<QMouseEvent *>(event)->clone());
            m_target = watched;
            return true;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return m_held != nullptr;
        default: return false;
        }
    }

private:
    void letGo()
    {
        if (m_done)
            return;
        m_done = true;
        QCoreApplication::instance()->removeEventFilter(this);
        if (const std::unique_ptr<QEvent> release = std::move(m_held); release && m_target)
            QCoreApplication::sendEvent(m_target, release.get());
    }

    QPointer<DragOutData> m_data;
    bool m_accepted = false;
    bool m_done = false;
    std::unique_ptr<QEvent> m_held;
    QPointer<QObject> m_target;
};

} // namespace

FileDragSource::FileDragSource(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

FileDragSource::~FileDragSource() = default;

void FileDragSource::setPane(DropPane *pane)
{
    if (m_pane == pane)
        return;
    m_pane = pane;
    Q_EMIT paneChanged();
}

void FileDragSource::setItemId(const QString &itemId)
{
    if (m_itemId == itemId)
        return;
    m_itemId = itemId;
    Q_EMIT itemIdChanged();
}

bool FileDragSource::startsDrag(QPointF down, QPointF now)
{
    return std::hypot(now.x() - down.x(), now.y() - down.y()) >= dragThreshold;
}

std::vector<FileDragSource::MenuEntry> FileDragSource::menuEntries()
{
    return {{QStringLiteral("Open"), MenuAction::open},
            {QStringLiteral("Show in Folder"), MenuAction::reveal},
            {QString(), MenuAction::separator},
            {QStringLiteral("Remove"), MenuAction::remove}};
}

platform::FileWorkspace &FileDragSource::workspace() const
{
    return m_workspace ? *m_workspace : platform::FileWorkspace::system();
}

void FileDragSource::perform(MenuAction action, const QPointer<DropPane> &pane, const QString &itemId,
                             platform::FileWorkspace &workspace)
{
    if (!pane)
        return;
    switch (action) {
    case MenuAction::open:
        if (const auto path = pane->storedPath(itemId))
            workspace.open(*path);
        break;
    case MenuAction::reveal:
        if (const auto path = pane->storedPath(itemId))
            workspace.reveal(*path);
        break;
    case MenuAction::remove:
        // Removing the item destroys its chip, and with it a drag source: after the current event.
        QTimer::singleShot(0, pane.data(), [pane, itemId] {
            if (pane)
                pane->remove(itemId);
        });
        break;
    case MenuAction::separator: break;
    }
}

void FileDragSource::open() { trigger(MenuAction::open); }
void FileDragSource::reveal() { trigger(MenuAction::reveal); }
void FileDragSource::remove() { trigger(MenuAction::remove); }
void FileDragSource::trigger(MenuAction action) { perform(action, m_pane, m_itemId, workspace()); }

void FileDragSource::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_down.reset();
        event->accept();
        showMenu(event->globalPosition());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_down = event->scenePosition();
    // The chip row scrolls by wheel; a press on a chip is the chip's, not the row's.
    setKeepMouseGrab(true);
    event->accept();
}

void FileDragSource::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_down || !startsDrag(*m_down, event->scenePosition()))
        return;
    // From here the press can no longer end as a click.
    m_down.reset();
    // The drag runs an event loop of its own until the drop, and the surface may close meanwhile
    // and delete this chip. The window's delivery of this event still uses the chip once the
    // handler returns, so the drag begins after it, on the next turn of the event loop; a release
    // that came first ends the press with neither a drag nor a click.
    m_dragPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (std::exchange(m_dragPending, false))
                startDrag();
        },
        Qt::QueuedConnection);
}

void FileDragSource::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = m_down.has_value();
    m_down.reset();
    m_dragPending = false;
    setKeepMouseGrab(false);
    if (click)
        open();
}

void FileDragSource::mouseUngrabEvent()
{
    m_down.reset();
    m_dragPending = false;
    setKeepMouseGrab(false);
}

void FileDragSource::startDrag()
{
    if (!m_pane)
        return;
    // The chip may go while the drag runs (the panel closes): the drag and its copy go on.
    const QPointer<DropPane> pane = m_pane;
    const QString id = m_itemId;
    platform::FileWorkspace &files = workspace();
    auto *data = new DragOutData(m_clock ? *m_clock : Clock::system(), readyCeiling);
    const QPointer<DragOutData> alive(data);
    // The copy reports to the data: it outlives the chip, and a copy whose data is gone (a later
    // drag replaced it before anyone read it) is thrown away by the pane.
    const std::optional<QString> path = m_pane->prepareDragOut(id, data, [data, pane](std::optional<QString> made) {
        if (made && data->state() != DragOutData::State::copying) {
            // Given up on before it was whole: nobody was handed it.
            if (pane)
                pane->discardDragOut(*made);
            return;
        }
        data->finish(made.has_value());
    });
    if (!path) {
        delete data;
        return;
    }
    data->setPath(*path);
    // The drag's end and the copy's come in either order; the later one concludes.
    auto ended = std::make_shared<std::optional<Qt::DropAction>>();
    QObject::connect(data, &DragOutData::settled, data, [data, ended, pane, id, &files] {
        if (*ended)
            conclude(*data, **ended, true, pane, id, files);
    });
    const Qt::DropAction action = runDrag(data);
    // `this` may be gone now; `data` too, in a test's drag.
    *ended = action;
    if (alive && alive->state() != DragOutData::State::copying)
        conclude(*alive, action, false, pane, id, files);
}

void FileDragSource::conclude(DragOutData &data, Qt::DropAction action, bool afterDrag, const QPointer<DropPane> &pane,
                              const QString &itemId, platform::FileWorkspace &workspace)
{
    if (!pane)
        return;
    if (data.state() == DragOutData::State::ready) {
        if (action != Qt::IgnoreAction)
            perform(MenuAction::remove, pane, itemId, workspace);
        else if (afterDrag && !data.wasServed())
            pane->discardDragOut(data.path()); // made for a drag that was cancelled meanwhile
        // Otherwise the copy is kept a day, like every drag-out copy: a receiver may still read it.
    } else if (action != Qt::IgnoreAction) {
        pane->reportDragOutFailed(itemId);
    }
}

Qt::DropAction FileDragSource::runDrag(DragOutData *data)
{
    if (QDrag *last = lastDrag()) {
        // Its data may be inside a receiver's request, waiting in a local loop: delete it after.
        const auto *lastData = qobject_cast<const DragOutData *>(last->mimeData());
        if (lastData && lastData->isWaiting())
            QObject::connect(lastData, &DragOutData::waitsEnded, last, &QObject::deleteLater, Qt::QueuedConnection);
        else
            last->deleteLater();
    }
    auto *drag = new QDrag(QCoreApplication::instance());
    lastDrag() = drag;
    drag->setMimeData(data);
    // The copy does not exist yet: its type is read from the parked entry.
    const std::optional<QString> stored = m_pane ? m_pane->storedPath(m_itemId) : std::nullopt;
    const QPixmap icon = iconFor(stored.value_or(data->path()), window() ? window()->devicePixelRatio() : 1.0);
    if (!icon.isNull()) {
        drag->setPixmap(icon);
        drag->setHotSpot(QPoint(iconSize / 2, iconSize / 2));
    }
    const ReleaseHold hold(*drag, *data);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void FileDragSource::showMenu(QPointF globalPosition)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu outlives the chip when the panel closes under it: it acts on the item, not the chip.
    platform::FileWorkspace *files = &workspace();
    for (const MenuEntry &entry : menuEntries()) {
        if (entry.action == MenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QObject::connect(menu->addAction(entry.title), &QAction::triggered, menu,
                         [pane = m_pane, id = m_itemId, files, action = entry.action] { perform(action, pane, id, *files); });
    }
    menu->popup(globalPosition.toPoint());
}

} // namespace tavrenhold

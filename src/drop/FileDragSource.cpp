#include "FileDragSource.h"

#include "Logging.h"
#include "design/Symbols.h"
#include "platform/DropTargetAnswers.h"
#include "platform/FileWorkspace.h"

#include <QApplication>
#include <QDrag>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTimer>
#include <QVersionNumber>
#include <QWindow>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace tavrenhold {

namespace {

// X11 reads a drag's data after exec() returns (the receiver asks when it takes the drop). Qt's X11
// plugin deletes a dropped drag, with its data, through the event loop once the target said it
// finished (or the drop expired), which may be while a request waits in the data (DragOutData ends
// the wait then). A cancelled drag it leaves: the last drag is deleted when the next one starts,
// unless Qt did so first. Its source (its parent) is the application, which outlives any chip.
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

// The hold below rests on how Qt runs a drag on X11, as read in Qt 6.4.2's sources (qsimpledrag.cpp
// and the xcb plugin's qxcbdrag.cpp, the version this program is built and tested with):
// - QBasicDrag::drag() installs an application event filter when the drag starts; it turns the
//   mouse's moves into XDND positions and the release into the drop when the target's last
//   XdndStatus said it takes it (canDrop()), or into a cancel;
// - QXcbDrag sends the next position only once the target answered the last one, and serves the
//   data when asked by calling QMimeData::data() on the GUI thread, at any time during the drag and
//   after the drop.
// Other versions were not read: there the drag begins only once its copy is whole, as it did before
// the hold, and nothing is held.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
constexpr bool builtForReleaseHold = true;
#else
constexpr bool builtForReleaseHold = false;
#endif

// How long a release waits for a target's first answer before Qt decides without it.
constexpr Millis answerCeiling{3000};

// Holds back the release that ends a drag, and lets it through once nothing it waits for is left:
// - the copy: while it is being made, a release over a target that accepts the drag is held until
//   the copy settles, so the drop, and with it the receiver's request for the data, comes when the
//   copy is whole (a Qt receiver gives up on a request after 5 s);
// - the target's answer: a release over another program's window that has not yet answered Qt's
//   first position would be taken as a refusal and cancel the drag; it is held until the answer
//   (or `answerCeiling`) came.
// Qt's filter goes in when exec() starts; this one goes in from inside that loop, after Qt's own,
// so it sees events first. Pointer events after a held release are dropped, so the drop lands
// where the button was let go. Esc still cancels.
// The release is kept as its values, not as a copy of the event: Qt 6.4's pointer events (copies
// too) share their point with the pointer's live state, so a copy would carry wherever the next
// pointer event Qt makes put it, such as the hover Qt Quick replays at the window's last known
// position (where the drag began). Qt replays the release it takes after the drag, posted to the
// window, and that replay would tell the pointer monitor the pointer is there.
class ReleaseHold final : public QObject {
public:
    // `early`: a release that came before the drag began, taken as if it came now.
    ReleaseHold(QDrag &drag, DragOutData &data, Clock &clock, std::optional<FileDragSource::Release> early)
        : m_data(&data), m_answers(platform::DropTargetAnswers::create()), m_clock(clock)
    {
        connect(&drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
            m_accepted = action != Qt::IgnoreAction;
            reconsider();
        });
        connect(&data, &DragOutData::settled, this, &ReleaseHold::reconsider);
        connect(m_answers.get(), &platform::DropTargetAnswers::answered, this, [this] {
            if (m_awaitingAnswer && !m_answers->awaitingAnswer(m_heldAt)) {
                m_awaitingAnswer = false;
                reconsider();
            }
        });
        QTimer::singleShot(0, this, [this, early = std::move(early)] {
            if (m_done)
                return;
            QCoreApplication::instance()->installEventFilter(this);
            if (early && early->window)
                replay(*early);
        });
    }
    ~ReleaseHold() override
    {
        m_answerWait.cancel();
        letGo();
    }
    ReleaseHold(const ReleaseHold &) = delete;
    ReleaseHold &operator=(const ReleaseHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            if (m_held.has_value())
                return true;
            auto *release = static_cast<QMouseEvent *>(event);
            if (release->button() != Qt::LeftButton)
                return false;
            const QWindow *window = qobject_cast<QWindow *>(watched);
            const qreal ratio = window ? window->devicePixelRatio() : 1.0;
            m_heldAt = (release->globalPosition() * ratio).toPoint();
            m_awaitingAnswer = m_answers->awaitingAnswer(m_heldAt);
            if (!holding())
                return false;
            qCDebug(lcDrop) << "drag out: release held" << (m_awaitingAnswer ? "for the target's answer" : "for the copy");
            m_held = HeldRelease{release->position(), release->scenePosition(), release->globalPosition(),
                                 release->buttons(),  release->modifiers(),     release->pointingDevice()};
            m_target = watched;
            if (m_awaitingAnswer)
                waitForAnswer(QPointer(this), m_clock, m_answerWait.renew());
            return true;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return m_held.has_value();
        default: return false;
        }
    }

private:
    [[nodiscard]] bool copying() const { return m_data && m_data->state() == DragOutData::State::copying; }
    [[nodiscard]] bool holding() const { return m_awaitingAnswer || (m_accepted && copying()); }

    static QCoro::Task<> waitForAnswer(QPointer<ReleaseHold> self, Clock &clock, CancelToken token)
    {
        const bool slept = co_await clock.sleepFor(answerCeiling, token);
        if (slept && !token.isCancelled() && self && self->m_awaitingAnswer) {
            qCDebug(lcDrop) << "drag out: the target did not answer; the release goes on";
            self->m_awaitingAnswer = false;
            self->reconsider();
        }
    }

    // Brings the drag to where the button was let go, then lets go there: through this filter (which
    // may hold it) into Qt's.
    static void replay(const FileDragSource::Release &early)
    {
        const QPointingDevice *device = early.device ? early.device.get() : QPointingDevice::primaryPointingDevice();
        QMouseEvent move(QEvent::MouseMove, early.position, early.position, early.globalPosition, Qt::NoButton, Qt::LeftButton,
                         early.modifiers, device);
        QCoreApplication::sendEvent(early.window, &move);
        if (!early.window) // gone with the move
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, early.position, early.position, early.globalPosition, Qt::LeftButton,
                            Qt::NoButton, early.modifiers, device);
        QCoreApplication::sendEvent(early.window, &release);
    }

    // A held release goes on once nothing holds it any more.
    void reconsider()
    {
        if (m_held.has_value() && !holding())
            letGo();
    }

    void letGo()
    {
        if (m_done)
            return;
        m_done = true;
        m_answerWait.cancel();
        QCoreApplication::instance()->removeEventFilter(this);
        const std::optional<HeldRelease> held = std::exchange(m_held, std::nullopt);
        if (!held || !m_target)
            return;
        const QPointingDevice *device = held->device ? held->device.get() : QPointingDevice::primaryPointingDevice();
        QMouseEvent release(QEvent::MouseButtonRelease, held->position, held->scenePosition, held->globalPosition,
                            Qt::LeftButton, held->buttons, held->modifiers, device);
        QCoreApplication::sendEvent(m_target, &release);
    }

    struct HeldRelease {
        QPointF position;
        QPointF scenePosition;
        QPointF globalPosition;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        QPointer<const QPointingDevice> device;
    };

    QPointer<DragOutData> m_data;
    std::unique_ptr<platform::DropTargetAnswers> m_answers;
    Clock &m_clock;
    CancelSlot m_answerWait;
    bool m_accepted = false;
    bool m_awaitingAnswer = false;
    bool m_done = false;
    QPoint m_heldAt;
    std::optional<HeldRelease> m_held;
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
    m_dragPending = false;
    m_releasedEarly.reset();
    m_preparing = 0;
    ++m_presses;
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
    // handler returns, so the drag begins after it, on the next turn of the event loop. A release
    // may come first: the window delivers every pointer event it has before the next turn, so a
    // quick fling on a busy GUI thread is let go before its drag began.
    m_dragPending = true;
    m_releasedEarly.reset();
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
    if (m_dragPending && holdsRelease() && window()) {
        // The drag still begins, and this release is its drop (where the release can be held, the
        // drag waits for the target's answer and the copy as for any release). Without the hold the
        // drag would begin only once its copy is whole, and the button is up: nothing is dragged.
        m_releasedEarly =
            Release{window(), event->scenePosition(), event->globalPosition(), event->modifiers(), event->pointingDevice()};
    } else {
        m_dragPending = false;
    }
    m_preparing = 0; // a copy still being made is not dragged once the button is up
    setKeepMouseGrab(false);
    if (click)
        open();
}

void FileDragSource::mouseUngrabEvent()
{
    m_down.reset();
    // The release's own ungrab leaves a drag it let go before it began.
    if (!m_releasedEarly)
        m_dragPending = false;
    m_preparing = 0;
    setKeepMouseGrab(false);
}

bool FileDragSource::releaseHoldWorks()
{
    // The Qt libraries loaded may be newer than the headers built against. The end-to-end tests
    // set TAVRENHOLD_TEST_NO_RELEASE_HOLD to drive the built program's drags as on other versions.
    static const bool works = [] {
        if (qEnvironmentVariableIsSet("TAVRENHOLD_TEST_NO_RELEASE_HOLD"))
            return false;
        const QVersionNumber running = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
        return builtForReleaseHold && running.majorVersion() == 6 && running.minorVersion() == 4;
    }();
    return works;
}

bool FileDragSource::holdsRelease() const { return m_holdsRelease.value_or(releaseHoldWorks()); }

void FileDragSource::startDrag()
{
    if (!m_pane) {
        m_releasedEarly.reset();
        return;
    }
    // The chip may go while the drag runs (the panel closes): the drag and its copy go on.
    const QPointer<DropPane> pane = m_pane;
    const QString id = m_itemId;
    platform::FileWorkspace &files = workspace();
    auto *data = new DragOutData(m_clock ? *m_clock : Clock::system(), readyCeiling);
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
        m_releasedEarly.reset();
        return;
    }
    data->setPath(*path);
    if (holdsRelease()) {
        dragOut(data, pane, id, files);
        return;
    }
    // Without the hold the drag begins once the copy is whole, if the button is still down.
    m_preparing = m_presses;
    QObject::connect(data, &DragOutData::settled, data, [self = QPointer(this), press = m_presses, data, pane, id, &files] {
        const bool down = self && self->m_preparing == press;
        if (down)
            self->m_preparing = 0;
        if (down && data->state() == DragOutData::State::ready) {
            self->dragOut(data, pane, id, files);
            return;
        }
        if (data->state() == DragOutData::State::ready && pane)
            pane->discardDragOut(data->path()); // the button was let go meanwhile
        else if (down && pane)
            pane->reportDragOutFailed(id);
        data->deleteLater();
    });
}

void FileDragSource::dragOut(DragOutData *data, const QPointer<DropPane> &pane, const QString &id,
                             platform::FileWorkspace &files)
{
    const QPointer<DragOutData> alive(data);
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
    std::optional<Release> early = std::exchange(m_releasedEarly, std::nullopt);
    if (!holdsRelease())
        return drag->exec(Qt::CopyAction, Qt::CopyAction);
    const ReleaseHold hold(*drag, *data, m_clock ? *m_clock : Clock::system(), std::move(early));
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

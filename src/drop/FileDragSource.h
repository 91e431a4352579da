#pragma once

#include "DragOutData.h"
#include "DropPane.h"
#include "base/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickItem>
#include <QString>
#include <QWindow>

#include <optional>
#include <vector>

namespace tavrenhold {

namespace platform {
class FileWorkspace;
}

// The pointer on one shelf chip: a click opens the item's file; a press that moves 4 points or
// more drags a copy of it out of the program (and takes the item off the shelf once the other side
// took it); a secondary click offers "Open", "Show in Folder" and "Remove". It draws nothing.
// Where the release can be held (releaseHoldWorks()), the drag starts at once, naming the copy a
// worker is still making, and the drop waits for the copy (see DragOutData); a quick fling let go
// before its drag began (the GUI thread was busy) is dropped where it was let go. Elsewhere the
// drag starts once the copy is whole, if the button is still down. The item leaves the shelf only
// when a receiver was handed the whole copy.
class FileDragSource : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tavrenhold::DropPane *pane READ pane WRITE setPane NOTIFY paneChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)

public:
    static constexpr double dragThreshold = 4; // points, straight-line
    static constexpr int iconSize = 48;
    // How long a drag's copy may take before the drag gives up on it.
    static constexpr Millis readyCeiling{60000};

    enum class MenuAction { open, reveal, separator, remove };
    // A release of the left button as its window saw it.
    struct Release {
        QPointer<QWindow> window;
        QPointF position; // in the window
        QPointF globalPosition;
        Qt::KeyboardModifiers modifiers;
        QPointer<const QPointingDevice> device;
        bool operator==(const Release &) const = default;
    };
    struct MenuEntry {
        QString title; // empty for the separator
        MenuAction action = MenuAction::separator;
        bool operator==(const MenuEntry &) const = default;
    };

    explicit FileDragSource(QQuickItem *parent = nullptr);
    ~FileDragSource() override;

    [[nodiscard]] DropPane *pane() const { return m_pane; }
    void setPane(DropPane *pane);
    [[nodiscard]] QString itemId() const { return m_itemId; }
    void setItemId(const QString &itemId);

    // Where files are opened and revealed; the desktop's own unless set (tests set a fake).
    void setWorkspace(platform::FileWorkspace *workspace) { m_workspace = workspace; }
    // The clock of the copy's ceiling; the real one unless set.
    void setClock(Clock *clock) { m_clock = clock; }

    // Whether this build and the Qt it runs on can hold a drag's release until its copy is whole.
    [[nodiscard]] static bool releaseHoldWorks();
    // Whether this source's drags begin at once and hold the release; releaseHoldWorks() unless set
    // (tests set it to drive either way).
    [[nodiscard]] bool holdsRelease() const;
    void setHoldsRelease(bool holds) { m_holdsRelease = holds; }

    // Whether moving from `down` to `now` (scene points) turns a press into a drag.
    [[nodiscard]] static bool startsDrag(QPointF down, QPointF now);
    // The context menu, in order.
    [[nodiscard]] static std::vector<MenuEntry> menuEntries();

    // The three actions, on the current item.
    Q_INVOKABLE void open();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void remove();
    void trigger(MenuAction action);

Q_SIGNALS:
    void paneChanged();
    void itemIdChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

    // Drags `data` (whose ownership it takes) out of the program and returns what the other side
    // did with it. The receiver reads the data when it takes the drop, which may be after this
    // returns.
    virtual Qt::DropAction runDrag(DragOutData *data);
    // Shows the context menu at `globalPosition`.
    virtual void showMenu(QPointF globalPosition);

private:
    static void perform(MenuAction action, const QPointer<DropPane> &pane, const QString &itemId,
                        platform::FileWorkspace &workspace);
    void startDrag();
    // Runs the drag of `data`, then concludes once both the drag and the copy have ended.
    void dragOut(DragOutData *data, const QPointer<DropPane> &pane, const QString &id, platform::FileWorkspace &files);
    // Once the drag has ended with `action` and its copy has settled (`afterDrag`: the copy settled
    // last): a whole copy the other side took takes the item off the shelf; one made for a cancelled
    // drag that no receiver saw is thrown away; a failed one the other side took is reported.
    static void conclude(DragOutData &data, Qt::DropAction action, bool afterDrag, const QPointer<DropPane> &pane,
                         const QString &itemId, platform::FileWorkspace &workspace);
    platform::FileWorkspace &workspace() const;

    QPointer<DropPane> m_pane;
    QString m_itemId;
    platform::FileWorkspace *m_workspace = nullptr;
    Clock *m_clock = nullptr;
    std::optional<QPointF> m_down;          // the scene position of a press that may still end as a click
    bool m_dragPending = false;             // a press became a drag that begins on the next turn of the loop
    std::optional<Release> m_releasedEarly; // the release that came before the pending drag began
    std::optional<bool> m_holdsRelease;
    quint64 m_presses = 0;   // counts presses, so a copy made for an earlier one is not dragged
    quint64 m_preparing = 0; // the press whose drag waits for its copy (without the hold); 0 when none
};

} // namespace tavrenhold

import QtQuick
import Tavrenhold.Design
import Tavrenhold.Focus

// The expanded Focus pane: the ring on the left; the phase, the time left, today's rounds and the
// start/pause, reset and skip buttons on the right. Every value comes from `face`, computed at its
// `now`, which a half-second timer refreshes while the view is shown.
Item {
    id: root

    property QtObject pane

    FocusFace {
        id: face
        objectName: "focusFace"
        pane: root.pane
    }

    Timer {
        interval: 500
        repeat: true
        running: root.visible && root.pane !== null
        onTriggered: face.refresh()
    }

    // The ring, and right of it a column: phase, time left, today's rounds, the buttons; the two
    // centred together, the ring on the column's middle. Every part is the view's own child, placed
    // by these numbers rather than by nested rows and columns: pointer delivery maps each item it
    // visits from the window down, level by level, on every move. The texts take no pointer, so
    // that delivery passes them by.
    readonly property real gap: 18
    readonly property real lineGap: 8
    readonly property real roundsWidth: rounds.implicitWidth + (resetRounds.visible ? 6 + resetRounds.width : 0)
    readonly property real roundsHeight: Math.max(rounds.implicitHeight, resetRounds.visible ? resetRounds.height : 0)
    readonly property real buttonsWidth: toggle.width + 4 + reset.width + 4 + skip.width
    readonly property real buttonsHeight: Math.max(toggle.height, reset.height, skip.height)
    readonly property real columnWidth: Math.max(title.implicitWidth, time.implicitWidth, roundsWidth, buttonsWidth)
    readonly property real columnHeight: title.implicitHeight + lineGap + time.implicitHeight + lineGap + roundsHeight
                                         + lineGap + buttonsHeight
    readonly property real blockHeight: Math.max(ring.height, columnHeight)
    readonly property real blockX: Math.round((width - (ring.width + gap + columnWidth)) / 2)
    readonly property real blockY: Math.round((height - blockHeight) / 2)
    readonly property real columnX: blockX + ring.width + gap
    readonly property real columnY: blockY + Math.round((blockHeight - columnHeight) / 2)
    readonly property real roundsY: time.y + time.implicitHeight + lineGap
    readonly property real buttonsY: roundsY + roundsHeight + lineGap

    NotchRing {
        id: ring
        objectName: "focusRing"
        x: root.blockX
        y: root.blockY + Math.round((root.blockHeight - height) / 2)
        value: face.progress
        size: 72
        lineWidth: 5
        tint: Style.focusAccent
    }

    Text {
        id: title
        objectName: "focusTitle"
        enabled: false
        x: root.columnX
        y: root.columnY
        text: face.title
        textFormat: Text.PlainText
        font: Style.label
        color: Style.inkFaint
        Component.onCompleted: font.letterSpacing = 1.2
    }

    Text {
        id: time
        objectName: "focusTime"
        enabled: false
        x: root.columnX
        y: title.y + title.implicitHeight + root.lineGap
        text: face.time
        textFormat: Text.PlainText
        font: Style.numericLarge
        color: Style.ink
    }

    Text {
        id: rounds
        objectName: "focusRounds"
        enabled: false
        x: root.columnX
        y: root.roundsY + Math.round((root.roundsHeight - implicitHeight) / 2)
        text: face.roundsText
        textFormat: Text.PlainText
        font: Style.caption
        color: Style.inkMuted
    }

    SymbolImage {
        id: resetRounds
        objectName: "focusResetRounds"
        x: rounds.x + rounds.implicitWidth + 6
        y: root.roundsY + Math.round((root.roundsHeight - height) / 2)
        visible: face.rounds >= 1
        width: 11
        height: width
        name: "xmark.circle.fill"
        color: Style.inkFaint

        HoverHandler {
            id: resetHover
        }
        TapHandler {
            onTapped: root.pane.resetRoundsToday()
        }
        NotchToolTip {
            target: resetRounds
            shown: resetHover.hovered
            text: "Reset today's rounds"
        }
    }

    NotchButton {
        id: toggle
        objectName: "focusToggle"
        x: root.columnX
        y: root.buttonsY + Math.round((root.buttonsHeight - height) / 2)
        symbol: face.running ? "pause.fill" : "play.fill"
        size: 14
        action: () => root.pane.toggle()
    }
    NotchButton {
        id: reset
        objectName: "focusReset"
        x: toggle.x + toggle.width + 4
        y: root.buttonsY + Math.round((root.buttonsHeight - height) / 2)
        symbol: "arrow.counterclockwise"
        size: 12
        action: () => root.pane.reset()
    }
    NotchButton {
        id: skip
        objectName: "focusSkip"
        x: reset.x + reset.width + 4
        y: root.buttonsY + Math.round((root.buttonsHeight - height) / 2)
        symbol: "forward.end.fill"
        size: 12
        action: () => root.pane.skip()
    }
}

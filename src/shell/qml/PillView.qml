import QtQuick
import Tavrenhold.Design
import Tavrenhold.Shell

// A pane's pill: its caption in capitals on a capsule. Selected it shows Style.onActive on
// Style.fillActive; otherwise Style.inkFaint on Style.fillHover while hovered, else on Style.fill.
// Hover moves with Motion.tap and selection with Motion.morph (at once under reduced motion); the
// whole capsule takes the tap, which calls `action`.
TapTarget {
    id: pill

    property string pane
    property string caption
    property bool selected: false
    // Called without arguments on each tap.
    property var action: null

    readonly property bool hovering: pill.hovered
    readonly property real hoverAmount: hoverFlag.value
    FlagSpring {
        id: hoverFlag
        target: pill.hovering ? 1 : 0
        token: Motion.tap
        instant: Motion.reduceMotion
    }
    property real selection: selected ? 1 : 0
    NotchAnimation on selection {}

    readonly property color foregroundColor: ShellLook.pillForeground(selection, hoverAmount, Style.dark)
    readonly property color backgroundColor: ShellLook.pillBackground(selection, hoverAmount, Style.dark)

    objectName: "pill_" + pane
    implicitWidth: title.implicitWidth + 2 * ShellLook.pillPaddingX
    implicitHeight: ShellLook.pillHeight

    // The whole capsule, and only the capsule, takes the pointer.
    shape: TapTarget.Capsule

    // The capsule and the caption are drawn only: pointer delivery passes them by.
    Rectangle {
        anchors.fill: parent
        enabled: false
        radius: height / 2
        // The fill's alpha as opacity: a hover moves only the opacity, not the drawn capsule.
        color: Controls.solid(pill.backgroundColor)
        opacity: pill.backgroundColor.a
    }
    Text {
        id: title
        objectName: "pillTitle"
        anchors.centerIn: parent
        enabled: false
        text: pill.caption
        textFormat: Text.PlainText
        font: ShellLook.pillFont
        color: pill.foregroundColor
    }

    onTapped: {
        if (typeof pill.action === "function")
            pill.action()
    }
}

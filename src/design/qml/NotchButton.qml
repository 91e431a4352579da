import QtQuick
import Tavrenhold.Design

// A round symbol button: the symbol at `size` in a circle of side size + 14. Selected, it shows
// Style.onActive on Style.fillActive; otherwise Style.ink (dimmed unless hovered) on Style.fill
// shown only while hovered. It shrinks while pressed; a tap anywhere in the circle calls `action`.
// Press, hover and selection each move with Motion.tap (at once under reduced motion).
//     NotchButton { symbol: "music.note"; size: 15; isSelected: shuffle; action: () => toggle() }
TapTarget {
    id: root

    property string symbol
    property real size: 14
    property bool isSelected: false
    // Called without arguments on each tap.
    property var action: null

    readonly property bool hovering: root.hovered

    // Only the circle takes the pointer.
    shape: TapTarget.Circle

    // The drawn state, each carried by the tap spring.
    property real pressAmount: pressed ? 1 : 0
    NotchAnimation on pressAmount {
        token: Motion.tap
    }
    readonly property real hoverAmount: hoverFlag.value
    FlagSpring {
        id: hoverFlag
        target: root.hovering ? 1 : 0
        token: Motion.tap
        instant: Motion.reduceMotion
    }
    property real selection: isSelected ? 1 : 0
    NotchAnimation on selection {
        token: Motion.tap
    }

    ButtonColors {
        id: look
        selection: root.selection
        hover: root.hoverAmount
        dark: Style.dark
    }
    readonly property color foregroundColor: look.foreground
    readonly property color backgroundColor: look.background

    implicitWidth: size + Controls.buttonFramePadding
    implicitHeight: size + Controls.buttonFramePadding

    // Circle and symbol lie directly in the button, each shrunk about the shared centre while
    // pressed, and take no pointer: pointer delivery maps every item it visits from the window
    // down, level by level, on each move.
    readonly property real faceScale: 1 - (1 - Controls.buttonPressedScale) * root.pressAmount
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height)
        height: width
        radius: width / 2
        scale: root.faceScale
        enabled: false
        // The look's alpha as opacity: a hover moves only the opacity, so the circle is not drawn
        // again on every frame of the spring.
        color: look.backgroundSolid
        opacity: look.backgroundOpacity
    }
    SymbolImage {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        scale: root.faceScale
        enabled: false
        name: root.symbol
        color: look.foregroundSolid
        opacity: look.foregroundOpacity
    }

    // A press that strays past the drag distance (10 points) or out of the circle lets go and taps
    // nothing.
    onTapped: {
        if (typeof root.action === "function")
            root.action()
    }
}

import QtQuick
import Tavrenhold.Design
import Tavrenhold.Music

// The output button of the expanded Music pane: "airplayaudio" in a circle, brighter while hovered
// or open. A click opens the picker as a popup on the window's overlay (the pane's carousel clips),
// within the width of `bounds`, 240 points wide, with every row showing: under the button when it
// fits, else beside it; the rows scroll only where the popup would pass the screen's lower edge
// (see OutputPickerPopup). Clicking outside closes it. Hover and open changes move with Motion.tap.
// The popup (and the Quick Controls it is made of) is built the first time it opens.
TapTarget {
    id: root

    property MusicPane pane
    property real diameter: 28
    // The pane's area: the popup stays within its width and may reach below it (see
    // OutputPickerPopup); inside the whole window when none is given.
    property Item bounds: null
    // The popup's rectangle in the window while it is open; empty while it is closed. The pane
    // carries it to the shell, which makes the window reach that far and lets the pointer in there.
    readonly property rect popoverRect: popover && popover.visible ? Qt.rect(popover.x, popover.y, popover.width, popover.height)
                                                                     : Qt.rect(0, 0, 0, 0)
    Binding {
        target: root.pane
        property: "popoverRect"
        value: root.popoverRect
        when: root.pane !== null
        restoreMode: Binding.RestoreNone
    }
    readonly property alias model: picker
    readonly property var popover: popupLoader.item

    implicitWidth: diameter
    implicitHeight: diameter

    OutputPickerModel {
        id: picker
        objectName: "outputPicker"
        pane: root.pane
        onPaneChanged: {
            if (root.visible)
                startDiscovery()
        }
    }

    readonly property bool hovering: root.hovered
    property real emphasis: hovering || picker.showing ? 1 : 0
    NotchAnimation on emphasis {
        token: Motion.tap
    }

    // On screen (and given its pane): discovery starts.
    Component.onCompleted: picker.startDiscovery()
    onVisibleChanged: {
        if (visible)
            picker.startDiscovery()
    }
    onHoveringChanged: {
        if (hovering)
            picker.startDiscovery()
    }

    Rectangle {
        objectName: "outputButtonCircle"
        anchors.fill: parent
        radius: width / 2
        enabled: false
        color: Style.fill
        opacity: 0.85 + 0.15 * root.emphasis
    }
    SymbolImage {
        anchors.centerIn: parent
        width: 12
        height: 12
        enabled: false
        name: "airplayaudio"
        color: Style.ink
        opacity: 0.88 + 0.12 * root.emphasis
    }

    // Only the circle takes the pointer; the circle and symbol are drawn only.
    shape: TapTarget.Circle
    // A press on the button while the popup is open closes the popup before the button hears
    // it: that click has done its work and does not open the popup again.
    property bool justClosed: false
    property bool swallowTap: false
    onPressedChanged: {
        if (pressed)
            root.swallowTap = root.justClosed
    }
    onTapped: {
        if (root.swallowTap)
            root.swallowTap = false
        else
            picker.toggle()
    }
    NotchToolTip {
        target: root
        shown: root.hovering && !picker.showing
        text: "Select where to play"
    }

    // The model opens and closes the popup; the popup closing by itself (a click outside, Escape)
    // tells the model.
    Connections {
        target: picker
        function onShowingChanged() {
            if (picker.showing) {
                popupLoader.active = true
                root.popover.open()
            } else if (root.popover) {
                root.popover.close()
            }
        }
    }

    Loader {
        id: popupLoader
        active: false
        source: Qt.resolvedUrl("OutputPickerPopup.qml")
        onLoaded: {
            item.button = root
            item.picker = picker
        }
    }
    Connections {
        target: root.popover
        function onClosed() {
            picker.showing = false
            root.justClosed = true
            Qt.callLater(() => root.justClosed = false)
        }
    }
}


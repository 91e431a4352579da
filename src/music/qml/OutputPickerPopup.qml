import QtQuick
import QtQuick.Controls
import Tavrenhold.Design
import Tavrenhold.Music

// The output picker's popup, on the window's overlay, 240 points wide, with every row showing. It
// stays within the width of the button's `bounds` (the pane's area) and below the window's top, and
// may reach below the pane, down to the screen's lower edge: the shell makes room for it there and
// lets the pointer in, so the pointer on any row is over the notch, also once a choice has closed
// the popup. Without bounds, inside the whole window. Under the button when it fits there;
// otherwise beside the button, raised as far as it needs, its rows scrolling only when it would
// still pass the lower edge (OutputPickerModel.placePopup). Clicking outside or Escape closes it;
// the button hears of that through `closed`.
Popup {
    id: popup

    property Item button
    property OutputPickerModel picker
    readonly property Item overlay: button ? button.Overlay.overlay : null

    objectName: "outputPopover"
    parent: overlay
    onOpened: if (picker) picker.startDiscovery()
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: 240

    // The button, the bounds and the lower edge in the overlay's coordinates; read again whenever
    // the popup opens.
    readonly property rect anchorRect: {
        void (picker ? picker.showing : false)
        if (!button || !overlay)
            return Qt.rect(0, 0, 0, 0)
        return button.mapToItem(overlay, 0, 0, button.width, button.height)
    }
    readonly property Item bounds: button && button.bounds ? button.bounds : null
    readonly property rect area: {
        void (picker ? picker.showing : false)
        if (!overlay)
            return Qt.rect(0, 0, 0, 0)
        if (!bounds)
            return Qt.rect(0, 0, overlay.width, overlay.height)
        const r = bounds.mapToItem(overlay, 0, 0, bounds.width, bounds.height)
        return Qt.rect(r.x, 0, r.width, r.y + r.height)
    }
    readonly property real lowerEdge: {
        void (picker ? picker.showing : false)
        if (!overlay)
            return 0
        const screen = overlay.mapFromGlobal(0, overlay.Screen.virtualY + overlay.Screen.height).y
        return bounds ? screen : Math.min(screen, overlay.height)
    }
    readonly property rect place: picker ? picker.popupPlacement(anchorRect, area, lowerEdge, list.fullHeight)
                                         : Qt.rect(0, 0, 0, 0)
    x: place.x
    y: place.y
    height: place.height

    background: Rectangle {
        radius: 10
        color: Style.solidSurface
        border.color: Style.hairline
        border.width: 1
    }
    contentItem: OutputPickerPopover {
        id: list
        model: popup.picker
    }
}

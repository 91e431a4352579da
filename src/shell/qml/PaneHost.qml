import QtQuick
import Tavrenhold.Design
import Tavrenhold.Shell

// The carousel: every pane of the order side by side, one expanded width each, seen through a
// window as wide as one pane and as high as the landed pane's content. Landing on another pane slides
// the slots and resizes the window with Motion.morph.
Item {
    id: host

    required property NotchShellModel model

    objectName: "paneHost"
    width: model.expandedWidth
    height: shownHeight
    clip: true

    property real shownHeight: model.landedContentHeight
    NotchAnimation on shownHeight {}
    // How far the slots are slid: each lies at its index's place shifted by it. They are the host's
    // own children rather than a sliding row's, one level nearer the window: pointer delivery maps
    // every item it visits from the window down, level by level, on every move.
    property real offset: model.carouselOffset
    NotchAnimation on offset {}

    Repeater {
        model: host.model.order
        // The slots are the host's children, not the repeater's: it takes no pointer itself.
        enabled: false

        PaneSlot {
            required property string modelData
            required property int index

            model: host.model
            pane: modelData
            x: index * width + host.offset
            // Only slots in or sliding through the window are drawn and take hover: the others
            // would cost the renderer and every pointer move for nothing.
            visible: x + width > 0 && x < host.width
        }
    }
}

import QtQuick
import Tavrenhold.Design

// A linear bar: a capsule track of Style.ink over the full width and a capsule fill of `tint` over
// `value` of it, both stronger with `prominence` (0...1). Its height is the item's height; its width
// whatever the parent gives. When `animated`, changes of `value` move with Motion.ambient (at once
// under reduced motion); otherwise the bar jumps. A change that moves the fill by a few points at
// most lands at once too, and one that moves it by less than a point waits for the next change: a
// bar following a playing track redraws once per point it grows, not on every frame in between nor
// at every tick of the position.
//     NotchProgress { width: 120; height: 4; value: 0.3; tint: Style.focusAccent; prominence: 1 }
Item {
    id: root
    // Takes no pointer: pointer delivery passes it by without visiting what it holds.
    enabled: false

    // The filled fraction, 0...1 (not clamped here).
    property real value: 0
    property color tint: Style.ink
    property real prominence: 0
    property bool animated: true

    implicitHeight: 4

    // Follows `value`; set by hand (not bound) so a change can be measured before it is shown.
    property real shownValue: 0
    property bool ready: false
    Component.onCompleted: {
        shownValue = value
        ready = true
    }
    onValueChanged: {
        if (root.ready && root.animated && !Motion.reduceMotion
                && Controls.progressGlides(root.width, root.shownValue, root.value)) {
            glide.to = root.value
            glide.restart()
        } else {
            if (glide.running)
                glide.stop()
            else if (root.ready && Controls.progressHolds(root.width, root.shownValue, root.value))
                return
            root.shownValue = root.value
        }
    }
    NotchEase {
        id: glide
        target: root
        property: "shownValue"
    }

    readonly property real trackOpacity: Controls.progressTrackOpacity(prominence)
    readonly property real fillOpacity: Controls.progressFillOpacity(prominence)
    readonly property real fillWidth: Controls.progressFillWidth(width, shownValue)

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: Style.ink
        opacity: root.trackOpacity
    }
    // The fill is a capsule whose geometry never changes, slid to end at fillWidth and shown from a
    // whole-point seam on, plus a short capsule for the rounded start shown up to the seam: a step
    // of the value only moves the long capsule (its window reaches to the track's end already), and
    // no rounded rectangle is traced again.
    readonly property real seam: Math.min(2, fillWidth)
    Item {
        id: fill
        visible: root.fillWidth > 0
        width: root.width
        height: root.height

        Item {
            width: root.seam
            height: root.height
            clip: true
            Rectangle {
                width: Math.max(2 * root.height, 4)
                height: root.height
                radius: height / 2
                color: root.tint
                opacity: root.fillOpacity
            }
        }
        Item {
            x: root.seam
            width: Math.max(root.width, root.fillWidth) - root.seam
            height: root.height
            clip: true
            Rectangle {
                readonly property real span: Math.max(root.width, root.fillWidth)
                x: root.fillWidth - span - root.seam
                width: span
                height: root.height
                radius: height / 2
                color: root.tint
                opacity: root.fillOpacity
            }
        }
    }
}

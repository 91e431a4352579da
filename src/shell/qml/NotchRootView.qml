import QtQuick
import Tavrenhold.Design
import Tavrenhold.Shell

// The whole content of the notch panel: the notch surface hanging from the panel's top edge, centred,
// sized and shaped by the shell model. Collapsed it shows the idle bar, open the expanded view; the
// two cross-fade while size, radii and position spring with Motion.morph. The travel layer lies over
// both. One outline fills, clips and takes the pointer; entering and leaving it is reported through
// hoverChange. Every animation is off under reduced motion.
//     NotchRootView { model: shell; onHoverChange: (hovering) => controller.hover(hovering) }
Item {
    id: root

    required property NotchShellModel model
    // Whether translucent looks may show the desktop: the compositor's state unless told otherwise.
    property bool composited: Compositor.composited
    readonly property Item surface: surface
    readonly property TravelSpace travel: travelSpace

    // The pointer entered (true) or left (false) the surface's outline.
    signal hoverChange(bool hovering)

    // The collapsed bar is always dark; the open panel is drawn in the appearance's panel scheme.
    Binding {
        target: Style
        property: "dark"
        value: !root.model.expanded || Appearance.panelScheme === ColorScheme.ColorScheme.dark
    }

    // True from a change of the notch geometry (the panel moved to another screen) to the end of
    // that turn of the event loop: the sizes that follow from it land at once instead of springing.
    property bool relocating: false
    Connections {
        target: root.model
        function onGeometryChanged() {
            root.relocating = true
            Qt.callLater(root.relocated)
        }
    }
    function relocated() {
        relocating = false
    }

    // The surface as drawn; each value follows the model with Motion.morph.
    property real surfaceWidth: model.surfaceWidth
    NotchAnimation on surfaceWidth {
        suspended: root.relocating
    }
    property real surfaceShift: model.surfaceShift
    NotchAnimation on surfaceShift {
        suspended: root.relocating
    }
    property real surfaceHeight: model.surfaceHeight
    NotchAnimation on surfaceHeight {
        suspended: root.relocating
    }
    property real cornerRadius: model.cornerRadius
    NotchAnimation on cornerRadius {
        suspended: root.relocating
    }
    property real flareRadius: model.flareRadius
    NotchAnimation on flareRadius {
        suspended: root.relocating
    }
    property real surfaceOpacity: model.surfaceOpacity
    NotchAnimation on surfaceOpacity {
        suspended: root.relocating
    }
    // The swell of a pane's pulse moves with Motion.tap.
    property real pulseScale: model.pulseScale
    NotchAnimation on pulseScale {
        token: Motion.tap
    }
    // 0 shows the idle bar, 1 the open panel; in between the two cross-fade.
    property real openness: model.expanded ? 1 : 0
    NotchAnimation on openness {}

    NotchMaterial {
        id: surface
        objectName: "surface"

        x: (root.width - width) / 2 + root.surfaceShift
        y: 0
        width: root.surfaceWidth
        height: root.surfaceHeight
        scale: root.pulseScale
        opacity: root.surfaceOpacity
        isExpanded: root.model.expanded
        cornerRadius: root.cornerRadius
        flareRadius: root.flareRadius
        composited: root.composited
        onHoveredChanged: root.hoverChange(hovered)

        TravelSpace {
            id: travelSpace
            x: -surface.contentX
            width: surface.width
            height: surface.height
            // A frame of reference only: pointer delivery passes it by.
            enabled: false
        }

        Loader {
            id: idleLayer
            objectName: "idleLayer"
            x: -surface.contentX
            width: surface.width
            height: surface.height
            active: !root.model.expanded || root.openness < 0.99
            visible: opacity > 0
            opacity: 1 - root.openness
            sourceComponent: IdleBarView {
                model: root.model
                travel: travelSpace
            }
        }

        // The open panel: the pill row, 24 high, 58 below the top edge and 12 above the carousel of
        // panes, each made while the panel shows and each the surface's own child.
        Loader {
            id: pillLayer
            objectName: "pillLayer"
            y: 58
            anchors.horizontalCenter: parent.horizontalCenter
            // Nothing is drawn outside the row; clipping also lets pointer delivery skip every pill
            // at once while the pointer is over the panes.
            clip: true
            active: expandedLayer.active
            visible: expandedLayer.visible
            opacity: expandedLayer.opacity
            sourceComponent: PillRow {
                model: root.model
            }
        }

        Loader {
            id: expandedLayer
            objectName: "expandedLayer"
            y: pillLayer.y + ShellLook.pillHeight + 12
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.model.expanded || root.openness > 0.01
            visible: opacity > 0
            opacity: root.openness
            sourceComponent: PaneHost {
                model: root.model
            }
        }

        TravelLayer {
            x: -surface.contentX
            width: surface.width
            height: surface.height
            model: root.model
            space: travelSpace
        }
    }
}

import QtQuick
import Tavrenhold.Design

// A row of level bars, centred: one 3-point capsule per level (0...1), 3 points apart, as high as
// the level's share of the item's height but never below 2 points; Style.ink, strong while
// playing. Changes of the levels glide with Motion.ambient (at once under reduced motion, or when
// `animated` is off).
//     NotchWaveform { width: 40; height: 16; levels: meter.levels; isPlaying: playing }
Item {
    id: root
    // Takes no pointer: pointer delivery passes it by without visiting what it holds.
    enabled: false

    // Numbers, one per bar.
    property var levels: []
    property bool isPlaying: false
    property bool animated: true

    // One painted item that glides its bars itself rather than a node per bar moved by bindings.
    WaveformBars {
        anchors.fill: parent
        levels: root.levels
        animated: root.animated && !Motion.reduceMotion
        color: Style.ink
        opacity: Controls.waveformOpacity(root.isPlaying)
    }
}

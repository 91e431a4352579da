import QtQuick
import Tavrenhold.Design

// Animates every change of a number property with a Motion spring; while the desktop asks for
// reduced motion, or while `suspended`, the change happens at once.
//     NotchAnimation on width { token: Motion.morph }
Behavior {
    id: behavior

    property springToken token: Motion.morph
    // Set while a change must land at once, whatever the desktop asks.
    property bool suspended: false
    // How close to rest (in value and in value per second) the spring stops and lands on its target.
    property real epsilon: 0.01

    enabled: !Motion.reduceMotion && !suspended

    NotchSpring {
        token: behavior.token
        epsilon: behavior.epsilon
    }
}

import QtQuick
import QtQuick.Controls.Fusion

// A settings picker: Fusion's ComboBox showing its choice in a plain label. Fusion's own content is
// a text field made read-only while the box is pressed, and each such change (and each change of
// the clipboard) has it read the clipboard, waiting on the clipboard's owner.
ComboBox {
    id: box

    // Placed as Fusion places its own.
    contentItem: Text {
        leftPadding: 4 - box.padding
        rightPadding: 4 - box.padding
        topPadding: 4
        bottomPadding: 4
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: box.palette.buttonText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}

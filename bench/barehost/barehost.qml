import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.VirtualKeyboard 2.3

// One field to type into and the stock input panel along the bottom edge,
// shown whenever Qt's input method is visible.
Item {
    TextField {
        objectName: "field"
        x: 10
        y: 10
        width: 300
        // Every key lands in the text at once, as on the keyboard under test.
        inputMethodHints: Qt.ImhNoPredictiveText
    }

    InputPanel {
        objectName: "inputPanel"
        width: parent.width
        y: active ? parent.height - height : parent.height
    }
}

import QtQuick 2.12
import QtQuick.VirtualKeyboard 2.3
import BareHost 1.0

// The stock input panel, the whole window, and the item it types into.
Item {
    CommitField {
        objectName: "field"
        focus: true
    }

    InputPanel {
        objectName: "inputPanel"
        width: parent.width
    }
}

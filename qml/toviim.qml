import QtQuick 2.0
import QtQuick.VirtualKeyboard 1.0
import com.tovi.Keyboard 1.0 as ToviKeyboard

// Hands every key to the compositor link instead of editing a local field;
// no pre-edit, no prediction, no word lists.
InputMethod {
    // A key that produced text went to the field; the scene updates Shift.
    signal characterTyped()

    function selectionLists() {
        return []
    }

    function inputModes(locale) {
        return [InputEngine.Latin, InputEngine.InputMode.Numeric]
    }

    function setInputMode(locale, inputMode) {
        return true
    }

    function setTextCase(textCase) {
        return true
    }

    function reset() {
    }

    function update() {
    }

    function keyEvent(key, text, modifiers) {
        var handled = ToviKeyboard.Wayland.keyEvent(key, text, modifiers)
        if (text.length > 0 && key !== Qt.Key_Shift)
            characterTyped()
        return handled
    }
}

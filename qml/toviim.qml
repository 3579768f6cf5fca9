import QtQuick 2.0
import QtQuick.VirtualKeyboard 1.0
import com.tovi.Keyboard 1.0 as ToviKeyboard

// Hands every key to the compositor link instead of editing a local field;
// no pre-edit, no prediction, no word lists.
InputMethod {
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
        return ToviKeyboard.Wayland.keyEvent(key, text, modifiers)
    }
}

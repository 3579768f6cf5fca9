import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.VirtualKeyboard 2.3
import QtQuick.VirtualKeyboard.Settings 2.0
import com.tovi.Keyboard 1.0 as ToviKeyboard

// The keyboard scene: an InputPanel along the bottom edge, driven by our
// own input method, with its languages taken from the platform settings.
Item {
    id: window

    // Becomes true after the first settings refresh that reached the
    // platform service; until then locale changes are ours, not the user's.
    property var inputPanelUpdated: false

    visible: true

    Loader {
        id: ime

        source: "qrc:/toviim.qml"
    }

    // Provisional values until the handler below copies the real ones.
    Binding {
        target: VirtualKeyboardSettings
        property: "locale"
        value: "it_IT"
    }

    Binding {
        target: VirtualKeyboardSettings
        property: "activeLocales"
        value: ["it_IT"]
    }

    RowLayout {
        id: rl

        height: 100
        anchors.top: inputPanel.top
        anchors.left: inputPanel.left

        // Never shown: giving it focus brings up Qt's input context, which
        // the virtual keyboard needs before it initialises.
        TextField {
            id: tfh

            objectName: "textFieldHelper"
            focus: false
            inputMethodHints: Qt.ImhDigitsOnly
            height: 30
            width: 100
            visible: false
            // Never drawn: an empty cursor keeps the field's blink timer
            // from waking the hidden keyboard twice a second.
            cursorDelegate: Item {
            }
        }
    }

    InputPanel {
        id: inputPanel

        property string locale: InputContext.locale

        objectName: "inputPanel"
        active: false
        z: 99
        x: (window.width < window.height || !ToviKeyboard.Settings.largeDisplay())
           ? 0 : window.width / 10
        width: (window.width < window.height || !ToviKeyboard.Settings.largeDisplay())
               ? window.width : (window.width * 4) / 5
        y: window.height - inputPanel.height
        visible: true

        onLocaleChanged: {
            if (window.inputPanelUpdated)
                ToviKeyboard.Settings.updateLocale(locale)
        }
    }

    Item {
        id: toviIMHandler

        objectName: "toviIMHandler"

        function setCustomInputMethod() {
            VirtualKeyboardSettings.activeLocales = []
            VirtualKeyboardSettings.activeLocales = ToviKeyboard.Settings.activeLocales
            VirtualKeyboardSettings.locale = null
            VirtualKeyboardSettings.locale = ToviKeyboard.Settings.locale
            InputContext.inputEngine.inputMethod = ime.item
            inputPanel.active = true
            tfh.forceActiveFocus()
        }

        // Before each show: asks the service for its settings. They are
        // copied in when the answer comes, so a show never waits for it.
        function updateInputPanel() {
            ToviKeyboard.Settings.update()
        }

        // Copies fresh settings from the service into the virtual keyboard,
        // each list and the locale only when it differs.
        function applySettings() {
            if (JSON.stringify(VirtualKeyboardSettings.activeLocales)
                    !== JSON.stringify(ToviKeyboard.Settings.activeLocales)) {
                VirtualKeyboardSettings.activeLocales = []
                VirtualKeyboardSettings.activeLocales = ToviKeyboard.Settings.activeLocales
            }
            if (VirtualKeyboardSettings.locale != ToviKeyboard.Settings.locale) {
                VirtualKeyboardSettings.locale = null
                VirtualKeyboardSettings.locale = ToviKeyboard.Settings.locale
            }
            window.inputPanelUpdated = true
        }

        Connections {
            target: ToviKeyboard.Settings

            function onReadFinished(fresh) {
                if (fresh)
                    toviIMHandler.applySettings()
            }
        }
    }
}

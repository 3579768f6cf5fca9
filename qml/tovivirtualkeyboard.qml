import QtQuick 2.12
// After QtQuick, so that Binding has restoreMode.
import QtQml 2.14
import QtQuick.Window 2.2
import QtQuick.VirtualKeyboard 2.3
import QtQuick.VirtualKeyboard.Settings 2.0
import com.tovi.Keyboard 1.0 as ToviKeyboard

// The keyboard scene: an InputPanel along the bottom edge, driven by our
// own input method, with its languages taken from the platform settings and
// its layout from the kind of field being edited.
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

    Connections {
        target: ime.item

        function onCharacterTyped() {
            toviIMHandler.followText()
        }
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

    Item {
        id: rl

        height: 100
        anchors.top: inputPanel.top
        anchors.left: inputPanel.left

        // Never shown: it is the item Qt's input context serves (the panel
        // makes it the focus object), so the virtual keyboard initialises
        // and reads the focused field's kind from its hints. A plain
        // TextInput: a Controls TextField would load Qt Quick Controls, a
        // tenth of the work before the first frame, for an item nobody sees.
        TextInput {
            id: tfh

            objectName: "textFieldHelper"
            focus: false
            inputMethodHints: ToviKeyboard.Field.inputMethodHints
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
        // Across the window; the panel narrows it on a large display once the
        // service has told the display's size.
        x: 0
        width: window.width
        y: window.height - inputPanel.height
        // Qt Virtual Keyboard draws its keys also while the input method
        // is hidden: they go with the window, or give way to the handle.
        visible: !restoreHandle.visible

        onLocaleChanged: {
            if (window.inputPanelUpdated)
                ToviKeyboard.Settings.updateLocale(locale)
        }
    }

    // Left at the bottom edge, in the keyboard's place, when the keyboard
    // hid itself while its field stays active and the compositor cannot
    // hear of it: one tap brings the keyboard back. The panel shows it and
    // lets it alone take touches meanwhile. A fingertip high (44 pixels,
    // 12 mm on a 10-inch 800x480 panel), in proportion on wider screens,
    // and wide enough to find and hit without covering much.
    Item {
        id: restoreHandle

        objectName: "restoreHandle"
        height: Math.max(40, Math.round(window.width / 18))
        width: Math.round(height * 2.5)
        x: Math.round((window.width - width) / 2)
        y: window.height - height
        z: 100
        visible: false
        clip: true

        // Rounded at the top only: the rest is below the edge.
        Rectangle {
            width: parent.width
            height: parent.height + radius
            radius: parent.height / 4
            color: "black"
            border.color: "#5d5b59"
            border.width: 1
        }

        // A small keyboard: two rows of keys and a space bar.
        Column {
            id: glyph

            readonly property real key: Math.round(restoreHandle.height / 7)

            anchors.centerIn: parent
            spacing: Math.max(1, Math.round(key / 3))

            Grid {
                columns: 5
                spacing: glyph.spacing

                Repeater {
                    model: 10

                    Rectangle {
                        width: glyph.key
                        height: glyph.key
                        color: "white"
                    }
                }
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 3 * glyph.key + 2 * glyph.spacing
                height: glyph.key
                color: "white"
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: ToviKeyboard.Wayland.restore()
        }
    }

    // Qt Virtual Keyboard installs the input method of every layout it
    // loads (the digit and dial pads bring a plain one that would type into
    // the hidden helper): ours goes back in at once, so keys always reach
    // the compositor.
    Connections {
        target: InputContext.inputEngine

        // The text of a key belongs to the field in which the key went
        // down, not to one that the focus moved to while it was held. The
        // virtual keyboard hands a release's text over before it reports
        // the key up.
        function onActiveKeyChanged(key) {
            if (toviIMHandler.keepingPress)
                return
            if (key !== Qt.Key_unknown) {
                toviIMHandler.keyDown = true
                ToviKeyboard.Wayland.keyPressStarted()
                return
            }
            ToviKeyboard.Wayland.keyPressEnded()
            toviIMHandler.keyDown = false
            if (toviIMHandler.settingsHeld)
                Qt.callLater(toviIMHandler.applySettings)
        }

        function onInputMethodChanged() {
            if (toviIMHandler.installed && InputContext.inputEngine.inputMethod !== ime.item)
                InputContext.inputEngine.inputMethod = ime.item
        }
    }

    // A key held down stops repeating when the compositor deactivates the
    // field it went down in: Qt Virtual Keyboard's own cancel ends the
    // press, and its repeat with it. Where the release may still type into
    // that field, the key goes down again at once, without repeat, and is
    // the same press to the link: let go, it types as any other key.
    Connections {
        target: ToviKeyboard.Field

        function onLeftUnderHeldKey(releaseTypes) {
            var engine = InputContext.inputEngine
            var key = engine.activeKey
            if (key === Qt.Key_unknown)
                return
            toviIMHandler.keepingPress = releaseTypes
            engine.virtualKeyCancel()
            if (releaseTypes)
                engine.virtualKeyPress(key, "", Qt.NoModifier, false)
            toviIMHandler.keepingPress = false
        }
    }

    // Qt Virtual Keyboard resets Shift whenever the hints, the language or
    // the panel's visibility change; the field's own case is applied after
    // it, once the current event has been handled.
    Connections {
        target: ToviKeyboard.Field

        // A new field starts the virtual keyboard over, as when it is shown
        // (its letters page, no list open); the panel stays up between two
        // fields, so the virtual keyboard would not know otherwise. A hidden
        // keyboard has mostly started over when it hid (below).
        function onNewField() {
            if (!toviIMHandler.startedOver || (window.Window.window && window.Window.window.visible))
                toviIMHandler.startOver()
        }

        function onContentTypeChanged() {
            Qt.callLater(toviIMHandler.followField)
            toviIMHandler.followAddressKeys()
        }

        function onAtSentenceStartChanged() {
            toviIMHandler.followText()
        }
    }

    // Once hidden, the keyboard starts over for whichever field comes next
    // (startOverWhileHidden): done at activation, it held up the show and
    // cost a second frame after it.
    Connections {
        target: window.Window.window

        function onVisibleChanged() {
            if (window.Window.window.visible)
                toviIMHandler.startedOver = false
        }
    }

    Connections {
        target: InputContext

        function onInputMethodHintsChanged() {
            Qt.callLater(toviIMHandler.followField)
        }

        function onLocaleChanged() {
            Qt.callLater(toviIMHandler.followField)
        }
    }

    Connections {
        target: Qt.inputMethod

        function onVisibleChanged() {
            Qt.callLater(toviIMHandler.followField)
        }
    }

    // No magnified key over a password: someone behind the operator could
    // read it.
    Binding {
        target: toviIMHandler.previewBubble
        property: "visible"
        value: false
        when: ToviKeyboard.Field.sensitive && toviIMHandler.previewBubble !== null
        restoreMode: Binding.RestoreBinding
    }

    // Each layout the virtual keyboard loads gets the keys the field's kind
    // wants (see followAddressKeys).
    Connections {
        target: toviIMHandler.layoutLoader

        function onItemChanged() {
            toviIMHandler.findAddressKeys()
        }
    }

    Item {
        id: toviIMHandler

        // True once our input method has been installed.
        property bool installed: false
        // The virtual keyboard's key preview; found once it exists.
        property Item previewBubble: null
        // Started over since it was last shown.
        property bool startedOver: false
        // Fresh settings came while a key was down; applied at its release.
        property bool settingsHeld: false
        // A key is down: whatever moves the keys (new layouts, a narrower
        // keyboard) waits for its release.
        property bool keyDown: false
        // The held key goes up and down again for the same press.
        property bool keepingPress: false
        // The virtual keyboard's loader of the layout shown, and the two
        // keys of its bottom row that an address field takes over, each
        // with what the layout itself put there.
        property Item layoutLoader: null
        property var addressKeys: []
        // The purpose whose keys the address keys show now: 0 (their own),
        // 5 (a URL's) or 6 (an email address's). Written again with the
        // same keys, Qt Virtual Keyboard lays the keys out anew, ahead of the
        // frame of every show.
        property int addressKeysShow: 0
        // What the letters page can type, alternatives and capitals
        // included: typing without a field has keys ready for them.
        property string layoutCharacters: ""

        objectName: "toviIMHandler"

        // The virtual keyboard's own reset when it is shown: letters page,
        // no list open.
        function startOver() {
            if (!installed)
                return
            inputPanel.active = false
            inputPanel.active = true
            startedOver = true
        }

        // Called by the panel once the window's hiding has gone out to the
        // compositor, so that the start-over does not hold it up.
        function startOverWhileHidden() {
            if (startedOver || (window.Window.window && window.Window.window.visible))
                return
            // A key held as the keyboard goes still types when it is let go:
            // starting over now would cancel it. The next field does it then.
            if (InputContext.inputEngine.activeKey === Qt.Key_unknown)
                startOver()
        }

        function findObject(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findObject(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function setCustomInputMethod() {
            VirtualKeyboardSettings.activeLocales = []
            VirtualKeyboardSettings.activeLocales = ToviKeyboard.Settings.activeLocales
            VirtualKeyboardSettings.locale = null
            VirtualKeyboardSettings.locale = ToviKeyboard.Settings.locale
            InputContext.inputEngine.inputMethod = ime.item
            installed = true
            inputPanel.active = true
            previewBubble = findObject(inputPanel, "characterPreviewBubble")
            layoutLoader = findObject(inputPanel, "keyboardLayoutLoader")
            findAddressKeys()
            tfh.forceActiveFocus()
        }

        // Before each show: asks the service for its settings. They are
        // copied in when the answer comes, so a show never waits for it.
        function updateInputPanel() {
            ToviKeyboard.Settings.update()
        }

        // Copies fresh settings from the service into the virtual keyboard,
        // each list and the locale only when it differs. Not under a key
        // that is down: a new layout would take the key away before it is
        // let go, and its character with it. The settings wait for the
        // release.
        function applySettings() {
            if (InputContext.inputEngine.activeKey !== Qt.Key_unknown) {
                settingsHeld = true
                return
            }
            settingsHeld = false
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

        // Qt Virtual Keyboard 5.15 answers the email and URL hints with its
        // Latin letters and no automatic capitals, but its Latin layouts keep
        // the bottom row of a text field (an apostrophe and a smiley): only
        // its Greek and Bulgarian ones offer "@". An address field gets what
        // it is written with on those two keys, on the letters page; any
        // other field gets them back as the layout has them.
        function findAddressKeys() {
            var found = []
            var layout = layoutLoader ? layoutLoader.item : null
            if (layout && inputPanel.keyboard.layoutType === "main") {
                collectAddressKeys(layout, found)
                var characters = {}
                collectCharacters(layout, characters)
                layoutCharacters = Object.keys(characters).join("")
            }
            addressKeys = found
            // Keys of a layout just loaded show their own.
            addressKeysShow = 0
            followAddressKeys()
        }

        function collectAddressKeys(item, found) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.key === Qt.Key_Apostrophe || child.key === 0xE000)
                    found.push({ item: child, key: child.key, text: child.text,
                                 alternativeKeys: child.alternativeKeys })
                else
                    collectAddressKeys(child, found)
            }
        }

        function collectCharacters(item, characters) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.alternativeKeys !== undefined && child.text !== undefined) {
                    var texts = [child.text].concat(child.alternativeKeys.length !== undefined
                                                    ? Array.from(child.alternativeKeys) : [])
                    for (var t = 0; t < texts.length; ++t) {
                        var text = String(texts[t])
                        for (var c = 0; c < text.length; ++c) {
                            characters[text[c]] = true
                            characters[text[c].toUpperCase()] = true
                        }
                    }
                } else {
                    collectCharacters(child, characters)
                }
            }
        }

        function followAddressKeys() {
            var purpose = ToviKeyboard.Field.contentPurpose
            // text-input's purposes: 5 is a URL, 6 an email address.
            var show = purpose === 5 || purpose === 6 ? purpose : 0
            if (show === addressKeysShow)
                return
            addressKeysShow = show
            var wanted = purpose === 6 ? [[Qt.Key_At, "@"], [Qt.Key_Underscore, "_"]]
                       : purpose === 5 ? [[Qt.Key_Slash, "/"], [Qt.Key_Colon, ":"]]
                       : null
            for (var i = 0; i < addressKeys.length; ++i) {
                var shipped = addressKeys[i]
                // The apostrophe's place takes the first, the smiley's the second.
                var replacement = wanted ? wanted[shipped.key === Qt.Key_Apostrophe ? 0 : 1] : null
                shipped.item.key = replacement ? replacement[0] : shipped.key
                shipped.item.text = replacement ? replacement[1] : shipped.text
                shipped.item.alternativeKeys = replacement ? [] : shipped.alternativeKeys
            }
        }

        // Shift and Caps Lock as a new field (or a reset by the virtual
        // keyboard) wants them. Qt Virtual Keyboard has no public setter for
        // them; its own Shift key goes through the same handler.
        function followField() {
            var shift = InputContext.priv.shiftHandler
            var field = ToviKeyboard.Field
            shift.capsLockActive = field.capsLock
            shift.shiftActive = field.capsLock || (field.autoCapitalization && field.atSentenceStart)
        }

        // After a character, or when the field's text changed: a single
        // Shift has been used up, and automatic capitals follow the text.
        function followText() {
            if (InputContext.capsLockActive)
                return
            var field = ToviKeyboard.Field
            InputContext.priv.shiftHandler.shiftActive = field.autoCapitalization && field.atSentenceStart
        }
    }
}

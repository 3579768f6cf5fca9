#ifndef VIRTUALKEYBOARDDEVICE_H
#define VIRTUALKEYBOARDDEVICE_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// A keyboard device of our own on the compositor's seat. It carries the few
// keys the keyboard sends as keys to a field (Return, Tab, the arrows, a
// Backspace where the field's text is unknown), at a PC keyboard's places,
// so the keys mean the same whatever layout the seat's own keyboards have.
// Where no field is active (the keyboard shown on request), characters go
// out as keys too: the keymap then also holds the layout's characters, and
// any other character gets a key when it is first typed.
class VirtualKeyboardDevice
{
public:
    // The keys sent as keys: the one list both the keysym a key goes as and
    // the keymap the compositor gets are read from.
    struct KeySentAsKey
    {
        int qtKey;
        uint32_t sym;
        uint32_t code; // Linux input event code
    };
    // The keysym a key of the virtual keyboard goes as, 0 when it goes as text.
    static uint32_t symFor(int qtKey);

    VirtualKeyboardDevice(zwp_virtual_keyboard_manager_v1 *manager, wl_seat *seat);
    ~VirtualKeyboardDevice();

    VirtualKeyboardDevice(const VirtualKeyboardDevice &) = delete;
    VirtualKeyboardDevice &operator=(const VirtualKeyboardDevice &) = delete;

    // False when the keymap could not be made or handed over: no key can go
    // out then (the compositor would end the connection for a key without
    // a keymap).
    bool isReady() const { return ready; }

    // Presses and releases the key that types `sym`; false (and nothing
    // sent) when the keymap has no such key.
    bool tap(uint32_t sym);

    // Types one character as a key; a character the keymap lacks gets a
    // key first (and the keymap goes out again). False when the character
    // has no keysym.
    bool typeCharacter(char32_t character);
    // The characters the keyboard's layout can type: they join the keymap
    // with its next upload, so that typing them sends no keymap.
    void setLayoutCharacters(const QString &characters);

    // The keymap of the keys sent as keys as it is handed to the
    // compositor, and the Linux input event code of the key for an XKB key
    // symbol in it (0 when none).
    static QByteArray keymapText();
    static uint32_t keyCodeFor(uint32_t sym);

    // A keymap of the keys sent as keys and of `extra` key symbols, one
    // key each, as the compositor gets it; empty when it does not compile.
    // The codes of the extra keys, in order, go to `codes`.
    static QByteArray keymapText(const QVector<uint32_t> &extra, QVector<uint32_t> *codes = nullptr);
    // How many key symbols a keymap can hold besides the keys sent as keys:
    // X clients (through Xwayland) see keycodes up to 255 only.
    static int roomForCharacters();

private:
    bool uploadKeymap(const QByteArray &text);
    // The key for `sym` among the characters, adding it when missing; 0
    // when the keymap has no room left even after starting anew.
    uint32_t characterKey(uint32_t sym);
    bool sendKeymapIfChanged();
    void press(uint32_t code);

    zwp_virtual_keyboard_v1 *device = nullptr;
    bool ready = false;
    // The key symbols of the characters, in the order their keys have, and
    // whether the compositor has the keymap with all of them.
    QVector<uint32_t> characters;
    bool keymapSent = false;
};

#endif // VIRTUALKEYBOARDDEVICE_H

#ifndef VIRTUALKEYBOARDDEVICE_H
#define VIRTUALKEYBOARDDEVICE_H

#include <QByteArray>

#include <cstdint>

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// A keyboard device of our own on the compositor's seat, for the few keys
// the keyboard sends as keys (Return, Tab, the arrows, a Backspace where
// the field's text is unknown). Its keymap holds exactly those keys; the
// focused client reads them with it, so the keys mean the same whatever
// keyboard layout the seat's own keyboards have.
class VirtualKeyboardDevice
{
public:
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

    // The keymap as it is handed to the compositor, and the Linux input
    // event code of the key for an XKB key symbol in it (0 when none).
    static QByteArray keymapText();
    static uint32_t keyCodeFor(uint32_t sym);

private:
    bool uploadKeymap();

    zwp_virtual_keyboard_v1 *device = nullptr;
    bool ready = false;
};

#endif // VIRTUALKEYBOARDDEVICE_H

/*
 * Gives the program a keyboard device on a Wayland seat that types both a few fixed keys and any
 * character, by generating XKB keymaps and uploading them. A table of eight Qt keys holds their
 * keysyms and Linux codes, and the XKB keycodes left over are handed out in order to character
 * keysyms. keymapSource writes a keymap's text, compileKeymap compiles it, and keymapText
 * serialises the result, which uploadKeymap passes to the compositor through a sealed memfd. The
 * device keeps the list of character keysyms and a flag for whether the compositor has a keymap
 * holding all of them. typeCharacter and setLayoutCharacters change that list, and
 * sendKeymapIfChanged uploads it before the next character key goes out.
 */
#include "virtualkeyboarddevice.h"

#include <QLoggingCategory>

#include <wayland-client.h>
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

namespace {

constexpr uint32_t KeymapFormatXkbV1 = 1; // wl_keyboard.keymap_format.xkb_v1
// Values of the state argument of the virtual keyboard's key request.
constexpr uint32_t KeyReleased = 0;
constexpr uint32_t KeyPressed = 1;
// XKB keycodes are Linux input event codes plus 8.
constexpr uint32_t EvdevOffset = 8;

// The keys sent as keys, with the codes a PC keyboard has for them, so that
// a client's own key handling finds what it expects.
const VirtualKeyboardDevice::KeySentAsKey sentAsKeys[] = {
    {Qt::Key_Backspace, XKB_KEY_BackSpace, 14},
    {Qt::Key_Tab, XKB_KEY_Tab, 15},
    {Qt::Key_Return, XKB_KEY_Return, 28},
    {Qt::Key_Enter, XKB_KEY_Return, 28},
    {Qt::Key_Up, XKB_KEY_Up, 103},
    {Qt::Key_Left, XKB_KEY_Left, 105},
    {Qt::Key_Right, XKB_KEY_Right, 106},
    {Qt::Key_Down, XKB_KEY_Down, 108},
};

// Keycode 8 is the lowest in the keymap; character keys start one above it, at 9.
constexpr uint32_t MinKeycode = 8;
// X clients, through Xwayland, take keycodes up to 255 only.
constexpr uint32_t MaxKeycode = 255;

// The table holds Linux codes, so the offset is added before comparing; Return at 28 takes XKB
// code 36.
bool isSentAsKeyCode(uint32_t xkbCode)
{
    for (const auto &key : sentAsKeys) {
        if (key.code + EvdevOffset == xkbCode)
            return true;
    }
    return false;
}

// The XKB keycodes left for characters, in the order they are handed out.
const QVector<uint32_t> &characterKeycodes()
{
    // Built on the first call: 9 to 255 without the seven XKB codes the table uses (22, 23, 36,
    // 111, 113, 114, 116), which leaves 240 codes, the first character getting 9.
    static const QVector<uint32_t> codes = [] {
        QVector<uint32_t> result;
        for (uint32_t code = MinKeycode + 1; code <= MaxKeycode; ++code) {
            if (!isSentAsKeyCode(code))
                result.append(code);
        }
        return result;
    }();
    return codes;
}

// Empty when xkb_keysym_get_name returns zero or less.
QByteArray keysymName(uint32_t sym)
{
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0)
        return QByteArray();
    return QByteArray(name);
}

// One level, no modifiers: a key types its one symbol. No includes: it
// compiles the same without any XKB data installed. X clients (through
// Xwayland) take a keymap only with the four canonical key types and a
// compatibility section that is not empty, so it has them.
QByteArray keymapSource(const QVector<uint32_t> &extra)
{
    QVector<QPair<uint32_t, uint32_t>> keys; // XKB keycode, keysym
    // Return and Enter share code 28 and XKB_KEY_Return, so the pair check keeps one entry for
    // them and the keymap declares seven fixed keys.
    for (const auto &key : sentAsKeys) {
        const QPair<uint32_t, uint32_t> entry(key.code + EvdevOffset, key.sym);
        if (!keys.contains(entry))
            keys.append(entry);
    }
    // Extras beyond the 240 character codes are dropped; the rest take keycodes 9, 10 and onwards
    // in order.
    for (int i = 0; i < extra.size() && i < characterKeycodes().size(); ++i)
        keys.append({characterKeycodes().at(i), extra.at(i)});

    QByteArray codes;
    QByteArray symbols;
    for (const auto &key : keys) {
        const QByteArray name = "I" + QByteArray::number(key.first).rightJustified(3, '0');
        codes += "        <" + name + "> = " + QByteArray::number(key.first) + ";\n";
        symbols += "        key <" + name + "> { type = \"ONE_LEVEL\", [ " + keysymName(key.second) + " ] };\n";
    }
    return "xkb_keymap {\n"
           "    xkb_keycodes \"tovi\" {\n"
           "        minimum = " + QByteArray::number(MinKeycode) + ";\n"
           "        maximum = " + QByteArray::number(MaxKeycode) + ";\n"
           + codes +
           "    };\n"
           "    xkb_types \"tovi\" {\n"
           "        virtual_modifiers NumLock;\n"
           "        type \"ONE_LEVEL\" {\n"
           "            modifiers = none;\n"
           "            level_name[Level1] = \"Any\";\n"
           "        };\n"
           "        type \"TWO_LEVEL\" {\n"
           "            modifiers = Shift;\n"
           "            map[Shift] = Level2;\n"
           "            level_name[Level1] = \"Base\";\n"
           "            level_name[Level2] = \"Shift\";\n"
           "        };\n"
           "        type \"ALPHABETIC\" {\n"
           "            modifiers = Shift+Lock;\n"
           "            map[Shift] = Level2;\n"
           "            map[Lock] = Level2;\n"
           "            level_name[Level1] = \"Base\";\n"
           "            level_name[Level2] = \"Caps\";\n"
           "        };\n"
           "        type \"KEYPAD\" {\n"
           "            modifiers = Shift+NumLock;\n"
           "            map[None] = Level1;\n"
           "            map[Shift] = Level2;\n"
           "            map[NumLock] = Level2;\n"
           "            map[Shift+NumLock] = Level1;\n"
           "            level_name[Level1] = \"Base\";\n"
           "            level_name[Level2] = \"Number\";\n"
           "        };\n"
           "    };\n"
           "    xkb_compatibility \"tovi\" {\n"
           "        virtual_modifiers NumLock;\n"
           "        interpret Any + AnyOf(all) {\n"
           "            action = SetMods(modifiers = modMapMods, clearLocks);\n"
           "        };\n"
           "    };\n"
           "    xkb_symbols \"tovi\" {\n"
           + symbols +
           "    };\n"
           "};\n";
}

// Deleters that drop the libxkbcommon references when their unique_ptr owners go out of scope.
struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// Null when no context can be made or the text does not compile; the context's own owner releases
// it on return.
Keymap compileKeymap(const QByteArray &source)
{
    // No default include paths and no names from the environment, so nothing installed on the
    // system changes what the text compiles to.
    std::unique_ptr<xkb_context, ContextDeleter> context(
        xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context)
        return nullptr;
    return Keymap(xkb_keymap_new_from_string(context.get(), source.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
}

uint32_t millisecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds of the monotonic clock, truncated to 32 bits: the value wraps after about 49.7
    // days of that clock.
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

} // namespace

// The device starts with the cached keymap of the fixed keys only. ready records whether it was
// handed over, and keymapSent is set either way, as the character list is still empty.
VirtualKeyboardDevice::VirtualKeyboardDevice(zwp_virtual_keyboard_manager_v1 *manager, wl_seat *seat)
    : device(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat))
{
    ready = uploadKeymap(keymapText());
    keymapSent = true;
}

VirtualKeyboardDevice::~VirtualKeyboardDevice()
{
    zwp_virtual_keyboard_v1_destroy(device);
}

// Linear search of the table; 0 when the Qt key is not in it.
uint32_t VirtualKeyboardDevice::symFor(int qtKey)
{
    for (const auto &key : sentAsKeys) {
        if (key.qtKey == qtKey)
            return key.sym;
    }
    return 0;
}

// 240: the count of character keycodes.
int VirtualKeyboardDevice::roomForCharacters()
{
    return characterKeycodes().size();
}

QByteArray VirtualKeyboardDevice::keymapText()
{
    // Made once: it is handed over at every start.
    static const QByteArray text = keymapText({});
    // If the fixed keymap fails to compile, the cached text stays empty and every later
    // constructor fails its upload too.
    return text;
}

// The compiled keymap is serialised back to text, so the compositor gets libxkbcommon's output
// rather than the generated source.
QByteArray VirtualKeyboardDevice::keymapText(const QVector<uint32_t> &extra, QVector<uint32_t> *codes)
{
    const Keymap keymap = compileKeymap(keymapSource(extra));
    if (!keymap)
        return QByteArray();
    // mid caps the count at 240, matching the keycodes keymapSource assigned to the extras.
    if (codes)
        *codes = characterKeycodes().mid(0, extra.size());
    char *text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    const QByteArray result(text);
    free(text);
    return result;
}

// Gives the Linux code, not the XKB one; for XKB_KEY_Return the first match, 28, is taken.
uint32_t VirtualKeyboardDevice::keyCodeFor(uint32_t sym)
{
    if (sym == XKB_KEY_NoSymbol)
        return 0;
    for (const auto &key : sentAsKeys) {
        if (key.sym == sym)
            return key.code;
    }
    return 0;
}

bool VirtualKeyboardDevice::uploadKeymap(const QByteArray &text)
{
    if (text.isEmpty()) {
        qCWarning(lcWayland) << "Cannot compile the keymap of the virtual keyboard: no key can be sent";
        return false;
    }
    // The compositor maps the keymap from a file; its size counts the
    // terminating NUL, as wl_keyboard's keymaps do.
    const size_t size = size_t(text.size()) + 1;
    // Closed on exec, and open to sealing, which the F_ADD_SEALS call below needs.
    const int fd = memfd_create("tovi-keyboard-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        qCWarning(lcWayland) << "Cannot hand the keymap over:" << strerror(errno);
        return false;
    }
    size_t written = 0;
    // Writes all size bytes, the NUL that QByteArray keeps after its data included; an interrupted
    // write is retried, and a zero or failed write ends the upload.
    while (written < size) {
        const ssize_t n = write(fd, text.constData() + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qCWarning(lcWayland) << "Cannot hand the keymap over:" << strerror(errno);
            close(fd);
            return false;
        }
        written += size_t(n);
    }
    // Whoever maps it sees exactly these bytes, for as long as it keeps them.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // libwayland sends a duplicate of the descriptor; ours can go at once.
    zwp_virtual_keyboard_v1_keymap(device, KeymapFormatXkbV1, fd, uint32_t(size));
    close(fd);
    return true;
}

bool VirtualKeyboardDevice::tap(uint32_t sym)
{
    if (!ready)
        return false;
    // Only the fixed keys resolve here; a character keysym gives 0 and nothing is sent.
    const uint32_t code = keyCodeFor(sym);
    if (code == 0) {
        qCWarning(lcWayland) << "No key for the key symbol" << Qt::hex << sym << "in the virtual keyboard's keymap";
        return false;
    }
    press(code);
    return true;
}

void VirtualKeyboardDevice::press(uint32_t code)
{
    // Press and release share one timestamp and go out back to back, so each call is one full tap.
    const uint32_t time = millisecondsNow();
    zwp_virtual_keyboard_v1_key(device, time, code, KeyPressed);
    zwp_virtual_keyboard_v1_key(device, time, code, KeyReleased);
}

bool VirtualKeyboardDevice::typeCharacter(char32_t character)
{
    if (!ready)
        return false;
    // A character xkb_utf32_to_keysym maps to no keysym is refused before anything is sent.
    const uint32_t sym = xkb_utf32_to_keysym(character);
    if (sym == XKB_KEY_NoSymbol)
        return false;
    // Control characters that are keys of their own (a tab, a newline).
    if (keyCodeFor(sym) != 0)
        return tap(sym);
    // May add the keysym and clear keymapSent; the keymap then goes out before the key, since the
    // compositor would not yet know the new key. With no characters yet, a first character gets
    // XKB keycode 9.
    const uint32_t code = characterKey(sym);
    if (code == 0 || !sendKeymapIfChanged())
        return false;
    // characterKeycodes holds XKB codes and the key request takes Linux codes, so XKB code 9 goes
    // out as 1.
    press(code - EvdevOffset);
    return true;
}

// Skips characters with no keysym, fixed keys and repeats, and stops once 240 keysyms are
// collected.
void VirtualKeyboardDevice::setLayoutCharacters(const QString &text)
{
    QVector<uint32_t> syms;
    for (const char32_t character : text.toUcs4()) {
        const uint32_t sym = xkb_utf32_to_keysym(character);
        if (sym == XKB_KEY_NoSymbol || keyCodeFor(sym) != 0 || syms.contains(sym))
            continue;
        if (syms.size() == roomForCharacters())
            break;
        syms.append(sym);
    }
    // An unchanged list keeps keymapSent as it is. A new list replaces any characters added by
    // typing and is uploaded with the next typed character, not here.
    if (syms == characters)
        return;
    characters = syms;
    keymapSent = false;
}

uint32_t VirtualKeyboardDevice::characterKey(uint32_t sym)
{
    // A keysym's position in characters is also its position in characterKeycodes, which picks its
    // keycode.
    int index = characters.indexOf(sym);
    if (index < 0) {
        // A character the layout does not have: a key of its own, or, with
        // the keymap full, a keymap that starts anew with it.
        if (characters.size() == roomForCharacters())
            characters.clear();
        // With all 240 codes in use, the list, layout characters included, was emptied first, so
        // the new keysym takes keycode 9 and every other character needs a key again.
        characters.append(sym);
        keymapSent = false;
        index = characters.size() - 1;
    }
    return characterKeycodes().value(index);
}

// Uploads the fixed keys plus the current characters, but only while keymapSent is false.
bool VirtualKeyboardDevice::sendKeymapIfChanged()
{
    if (keymapSent)
        return true;
    const QByteArray text = keymapText(characters);
    if (text.isEmpty()) {
        qCWarning(lcWayland) << "Cannot compile a keymap of" << characters.size()
                             << "characters for the virtual keyboard";
        return false;
    }
    // On failure keymapSent stays false, so the next typed character tries the upload again.
    if (!uploadKeymap(text))
        return false;
    keymapSent = true;
    qCDebug(lcWayland) << "Virtual keyboard keymap sent with" << characters.size() << "characters";
    return true;
}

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
constexpr uint32_t KeyReleased = 0;
constexpr uint32_t KeyPressed = 1;
// XKB keycodes are Linux input event codes plus 8.
constexpr uint32_t EvdevOffset = 8;

// Only the keys the keyboard sends as keys, with the keycodes a PC keyboard
// has for them, so that a client's own key handling finds what it expects.
// No includes: it compiles the same without any XKB data installed.
const char SourceKeymap[] = R"(xkb_keymap {
    xkb_keycodes "tovi" {
        minimum = 8;
        maximum = 255;
        <BKSP> = 22;
        <TAB> = 23;
        <RTRN> = 36;
        <UP> = 111;
        <LEFT> = 113;
        <RGHT> = 114;
        <DOWN> = 116;
    };
    xkb_types "tovi" {
        type "ONE_LEVEL" {
            modifiers = none;
            level_name[Level1] = "Any";
        };
    };
    xkb_compatibility "tovi" {
    };
    xkb_symbols "tovi" {
        key <BKSP> { [ BackSpace ] };
        key <TAB> { [ Tab ] };
        key <RTRN> { [ Return ] };
        key <UP> { [ Up ] };
        key <LEFT> { [ Left ] };
        key <RGHT> { [ Right ] };
        key <DOWN> { [ Down ] };
    };
};
)";

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

Keymap compileKeymap()
{
    std::unique_ptr<xkb_context, ContextDeleter> context(
        xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context)
        return nullptr;
    return Keymap(xkb_keymap_new_from_string(context.get(), SourceKeymap, XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The one compiled keymap of the process: the text handed over and the key
// lookups both come from it.
xkb_keymap *theKeymap()
{
    static const Keymap keymap = compileKeymap();
    return keymap.get();
}

uint32_t millisecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

} // namespace

VirtualKeyboardDevice::VirtualKeyboardDevice(zwp_virtual_keyboard_manager_v1 *manager, wl_seat *seat)
    : device(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat))
{
    ready = uploadKeymap();
}

VirtualKeyboardDevice::~VirtualKeyboardDevice()
{
    zwp_virtual_keyboard_v1_destroy(device);
}

QByteArray VirtualKeyboardDevice::keymapText()
{
    xkb_keymap *keymap = theKeymap();
    if (!keymap)
        return QByteArray();
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const QByteArray result(text);
    free(text);
    return result;
}

uint32_t VirtualKeyboardDevice::keyCodeFor(uint32_t sym)
{
    xkb_keymap *keymap = theKeymap();
    if (!keymap || sym == XKB_KEY_NoSymbol)
        return 0;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
         ++code) {
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        if (count == 1 && syms[0] == sym)
            return code - EvdevOffset;
    }
    return 0;
}

bool VirtualKeyboardDevice::uploadKeymap()
{
    const QByteArray text = keymapText();
    if (text.isEmpty()) {
        qCWarning(lcWayland) << "Cannot compile the keymap of the virtual keyboard: no key can be sent";
        return false;
    }
    // The compositor maps the keymap from a file; its size counts the
    // terminating NUL, as wl_keyboard's keymaps do.
    const size_t size = size_t(text.size()) + 1;
    const int fd = memfd_create("tovi-keyboard-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        qCWarning(lcWayland) << "Cannot hand the keymap over:" << strerror(errno);
        return false;
    }
    size_t written = 0;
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
    const uint32_t code = keyCodeFor(sym);
    if (code == 0) {
        qCWarning(lcWayland) << "No key for the key symbol" << Qt::hex << sym << "in the virtual keyboard's keymap";
        return false;
    }
    const uint32_t time = millisecondsNow();
    zwp_virtual_keyboard_v1_key(device, time, code, KeyPressed);
    zwp_virtual_keyboard_v1_key(device, time, code, KeyReleased);
    return true;
}

#include "inputmethodv2link.h"

#include "virtualkeyboarddevice.h"

#include <QLoggingCategory>
#include <QStringList>

#include <wayland-client.h>
#include "input-method-unstable-v2-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

namespace {

// text-input v3 purposes that text-input v1 numbers differently or lacks.
constexpr uint32_t V3PurposePassword = 8;
constexpr uint32_t V3PurposePin = 9;
constexpr uint32_t V3PurposeTerminal = 13;
// From date on, v1 has the same purposes one lower: v3 put pin before them.
constexpr uint32_t V3PurposeDate = 10;

// text-input v3's change cause: the text changed by something other than
// the input method.
constexpr uint32_t V3ChangeCauseOther = 1;

constexpr uint32_t V1PurposeNormal = 0;
constexpr uint32_t V1PurposeDigits = 2;
constexpr uint32_t V1HintHiddenText = 0x40;

void noCapabilities(void *, wl_seat *, uint32_t) {}
void noName(void *, wl_seat *, const char *) {}
// Bound at version 1; the name event is there for a table of any version.
const wl_seat_listener seatListener = {noCapabilities, noName};

} // namespace

const zwp_input_method_v2_listener InputMethodV2Link::listener = {
    InputMethodV2Link::handleActivate,
    InputMethodV2Link::handleDeactivate,
    InputMethodV2Link::handleSurroundingText,
    InputMethodV2Link::handleTextChangeCause,
    InputMethodV2Link::handleContentType,
    InputMethodV2Link::handleDone,
    InputMethodV2Link::handleUnavailable,
};

QStringList InputMethodV2Link::missingGlobals(const QVector<Global> &globals)
{
    QStringList missing;
    for (const wl_interface *interface : {&zwp_input_method_manager_v2_interface,
                                          &zwp_virtual_keyboard_manager_v1_interface,
                                          &wl_seat_interface}) {
        if (!find(globals, interface->name))
            missing << QString::fromLatin1(interface->name);
    }
    return missing;
}

InputMethodV2Link *InputMethodV2Link::create(wl_registry *registry, const QVector<Global> &globals,
                                             QObject *parent)
{
    if (!missingGlobals(globals).isEmpty())
        return nullptr;
    return new InputMethodV2Link(registry, globals, parent);
}

InputMethodV2Link::InputMethodV2Link(wl_registry *registry, const QVector<Global> &globals,
                                     QObject *parent)
    : InputMethodLink(parent)
{
    // The first seat: a panel has one.
    seat = static_cast<wl_seat *>(
        wl_registry_bind(registry, find(globals, wl_seat_interface.name)->name, &wl_seat_interface, 1));
    wl_seat_add_listener(seat, &seatListener, this);

    qCDebug(lcWayland) << "Wayland: bind zwp_input_method_manager_v2 and zwp_virtual_keyboard_manager_v1";
    manager = static_cast<zwp_input_method_manager_v2 *>(
        wl_registry_bind(registry, find(globals, zwp_input_method_manager_v2_interface.name)->name,
                         &zwp_input_method_manager_v2_interface, 1));
    keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
        wl_registry_bind(registry, find(globals, zwp_virtual_keyboard_manager_v1_interface.name)->name,
                         &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void InputMethodV2Link::start()
{
    if (inputMethod || !manager)
        return;
    inputMethod = zwp_input_method_manager_v2_get_input_method(manager, seat);
    zwp_input_method_v2_add_listener(inputMethod, &listener, this);
    // The keymap goes with it, long before the first key.
    keys = std::make_unique<VirtualKeyboardDevice>(keyboardManager, seat);
}

InputMethodV2Link::~InputMethodV2Link()
{
    release();
}

void InputMethodV2Link::release()
{
    // Destroying the input method frees the seat for another one; the
    // proxies go with their listeners, so nothing reaches us afterwards.
    keys.reset();
    if (inputMethod)
        zwp_input_method_v2_destroy(inputMethod);
    inputMethod = nullptr;
    if (keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
    keyboardManager = nullptr;
    if (manager)
        zwp_input_method_manager_v2_destroy(manager);
    manager = nullptr;
    if (seat)
        wl_seat_destroy(seat);
    seat = nullptr;
    active = false;
}

InputMethodV2Link::ContentType InputMethodV2Link::v1ContentType(uint32_t v3Hint, uint32_t v3Purpose)
{
    // The hint bits are the same in both.
    if (v3Purpose <= V3PurposePassword)
        return {v3Hint, v3Purpose};
    if (v3Purpose == V3PurposePin)
        return {v3Hint | V1HintHiddenText, V1PurposeDigits};
    if (v3Purpose >= V3PurposeDate && v3Purpose <= V3PurposeTerminal)
        return {v3Hint, v3Purpose - 1};
    // A purpose of a later revision: nothing the keyboard knows.
    return {v3Hint, V1PurposeNormal};
}

void InputMethodV2Link::handleActivate(void *data, zwp_input_method_v2 *)
{
    auto *link = static_cast<InputMethodV2Link *>(data);
    // A new field: whatever was pending belonged to the one before.
    link->pending = Pending();
    link->pending.activateSeen = true;
    link->pending.active = true;
}

void InputMethodV2Link::handleDeactivate(void *data, zwp_input_method_v2 *)
{
    auto *link = static_cast<InputMethodV2Link *>(data);
    link->pending.active = false;
    link->pending.activateSeen = false;
}

void InputMethodV2Link::handleSurroundingText(void *data, zwp_input_method_v2 *, const char *text,
                                              uint32_t cursor, uint32_t anchor)
{
    auto *link = static_cast<InputMethodV2Link *>(data);
    link->pending.textSeen = true;
    link->pending.text = QByteArray(text ? text : "");
    link->pending.cursor = cursor;
    link->pending.anchor = anchor;
}

void InputMethodV2Link::handleTextChangeCause(void *data, zwp_input_method_v2 *, uint32_t cause)
{
    // A change the input method did not make is the field's news; one it
    // made may be reported late (any other value is not ours to trust).
    static_cast<InputMethodV2Link *>(data)->pending.cause = cause == V3ChangeCauseOther
                                                                ? SurroundingText::Cause::Other
                                                                : SurroundingText::Cause::InputMethod;
}

void InputMethodV2Link::handleContentType(void *data, zwp_input_method_v2 *, uint32_t hint,
                                          uint32_t purpose)
{
    auto *link = static_cast<InputMethodV2Link *>(data);
    link->pending.contentTypeSeen = true;
    link->pending.hint = hint;
    link->pending.purpose = purpose;
}

void InputMethodV2Link::handleDone(void *data, zwp_input_method_v2 *)
{
    static_cast<InputMethodV2Link *>(data)->done();
}

void InputMethodV2Link::done()
{
    ++doneCount;
    const Pending state = pending;
    // The activation state carries over to the next group; the rest is
    // sent anew with each.
    pending = Pending();
    pending.active = state.active;

    if (state.activateSeen) {
        active = true;
        emit activated();
    } else if (active && !state.active) {
        active = false;
        emit deactivated();
        return;
    }
    if (!active)
        return;
    // The kind of field first: the layout is in place before the text
    // decides about a capital.
    if (state.contentTypeSeen) {
        const ContentType v1 = v1ContentType(state.hint, state.purpose);
        emit contentTypeChanged(v1.hint, v1.purpose);
    }
    if (state.textSeen)
        emit surroundingTextChanged(state.text, state.cursor, state.anchor, state.cause);
}

void InputMethodV2Link::handleUnavailable(void *data, zwp_input_method_v2 *)
{
    auto *link = static_cast<InputMethodV2Link *>(data);
    // The object is inert from now on; keep nothing that claims the seat.
    link->release();
    emit link->unavailable();
}

void InputMethodV2Link::commitString(const QByteArray &text)
{
    if (!inputMethod)
        return;
    zwp_input_method_v2_commit_string(inputMethod, text.constData());
    zwp_input_method_v2_commit(inputMethod, doneCount);
}

void InputMethodV2Link::deleteSurrounding(const SurroundingText::Deletion &deletion)
{
    if (!inputMethod)
        return;
    // Counted from the cursor both ways; no selection comes here.
    const uint32_t before = uint32_t(-qMin(deletion.index, 0));
    const uint32_t after = deletion.length > before ? deletion.length - before : 0;
    zwp_input_method_v2_delete_surrounding_text(inputMethod, before, after);
    zwp_input_method_v2_commit(inputMethod, doneCount);
}

void InputMethodV2Link::sendKeysym(uint32_t sym)
{
    if (keys)
        keys->tap(sym);
}

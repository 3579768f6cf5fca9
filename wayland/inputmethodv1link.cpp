/*
 * Speaks input-method-unstable-v1 for the keyboard. Each activation from the bound input method
 * brings a fresh context, which the link listens to and keeps until the next activation or
 * release. Context events become the base class's signals. Commits, deletions and keys go to the
 * held context, tagged with the serial of the latest commit_state. Language and text direction are
 * sent again after each activation and each commit_state, and every send is dropped while no
 * context is held.
 */
#include "inputmethodv1link.h"

#include <QLoggingCategory>

#include <wayland-client.h>
#include "input-method-unstable-v1-tovi-client-protocol.h"

#include <ctime>

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

namespace {

// Key states as wl_keyboard spells them, used by the keysym request.
constexpr uint32_t KeyPressed = 1;
constexpr uint32_t KeyReleased = 0;

// Wall-clock seconds, truncated to 32 bits, used as the time of each keysym.
uint32_t secondsNow()
{
    return static_cast<uint32_t>(::time(nullptr));
}

} // namespace

// libwayland calls handlers by position, so each table must follow the protocol's event order.
const zwp_input_method_v1_listener InputMethodV1Link::inputMethodListener = {
    InputMethodV1Link::handleActivate,
    InputMethodV1Link::handleDeactivate,
};

const zwp_input_method_context_v1_listener InputMethodV1Link::contextListener = {
    InputMethodV1Link::handleSurroundingText,
    InputMethodV1Link::handleReset,
    InputMethodV1Link::handleContentType,
    InputMethodV1Link::handleInvokeAction,
    InputMethodV1Link::handleCommitState,
    InputMethodV1Link::handlePreferredLanguage,
};

// Only the input method global is required; wl_compositor is bound as well when the compositor
// offers it.
InputMethodV1Link *InputMethodV1Link::create(wl_registry *registry, const QVector<Global> &globals,
                                             QObject *parent)
{
    const Global *inputMethod = find(globals, zwp_input_method_v1_interface.name);
    if (!inputMethod)
        return nullptr;
    return new InputMethodV1Link(registry, inputMethod->name,
                                 find(globals, wl_compositor_interface.name), parent);
}

InputMethodV1Link::InputMethodV1Link(wl_registry *registry, uint32_t inputMethodName,
                                     const Global *compositorGlobal, QObject *parent)
    : InputMethodLink(parent)
    , language("en")
{
    if (compositorGlobal) {
        qCDebug(lcWayland) << "Wayland: bind wl_compositor";
        compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, compositorGlobal->name, &wl_compositor_interface, 3));
    }
    qCDebug(lcWayland) << "Wayland: bind zwp_input_method_v1 and add listener";
    inputMethod = static_cast<zwp_input_method_v1 *>(
        wl_registry_bind(registry, inputMethodName, &zwp_input_method_v1_interface, 1));
    zwp_input_method_v1_add_listener(inputMethod, &inputMethodListener, this);
    preferredLanguage = language;
}

InputMethodV1Link::~InputMethodV1Link()
{
    release();
}

// Each pointer is nulled after it is destroyed, so a second call (the destructor after an explicit
// release) destroys nothing twice.
void InputMethodV1Link::release()
{
    // Destroying the proxies detaches their listeners: no event can reach
    // this object afterwards.
    if (context)
        zwp_input_method_context_v1_destroy(context);
    context = nullptr;
    if (inputMethod)
        zwp_input_method_v1_destroy(inputMethod);
    inputMethod = nullptr;
    if (compositor)
        wl_compositor_destroy(compositor);
    compositor = nullptr;
}

void InputMethodV1Link::handleActivate(void *data, zwp_input_method_v1 *,
                                       zwp_input_method_context_v1 *context)
{
    static_cast<InputMethodV1Link *>(data)->activate(context);
}

void InputMethodV1Link::handleDeactivate(void *data, zwp_input_method_v1 *,
                                         zwp_input_method_context_v1 *)
{
    // The context stays: keys begun in the field still go to it until the
    // next activation.
    emit static_cast<InputMethodV1Link *>(data)->deactivated();
}

void InputMethodV1Link::activate(zwp_input_method_context_v1 *newContext)
{
    // The new context is held before the old one is destroyed and before
    // anyone hears of it: whatever a handler of activated() sends goes to
    // the new field, never to a freed proxy.
    zwp_input_method_context_v1 *old = context;
    context = newContext;
    // A fresh context has had no commit_state yet, so requests start again from serial 0.
    serial = 0;
    preeditText.clear();
    preferredLanguage.clear();
    zwp_input_method_context_v1_add_listener(context, &contextListener, this);
    if (old)
        zwp_input_method_context_v1_destroy(old);

    sendLanguageAndDirection();
    emit activated();
}

void InputMethodV1Link::sendLanguageAndDirection()
{
    zwp_input_method_context_v1_language(context, serial, language.constData());
    zwp_input_method_context_v1_text_direction(context, serial, textDirection);
}

void InputMethodV1Link::handleSurroundingText(void *data, zwp_input_method_context_v1 *,
                                              const char *text, uint32_t cursor, uint32_t anchor)
{
    // A null text is reported as empty, and v1 gives no cause for the change.
    emit static_cast<InputMethodV1Link *>(data)->surroundingTextChanged(
        QByteArray(text ? text : ""), cursor, anchor, SurroundingText::Cause::Unknown);
}

void InputMethodV1Link::handleReset(void *data, zwp_input_method_context_v1 *)
{
    // Only the local preedit is dropped; no signal goes out.
    static_cast<InputMethodV1Link *>(data)->preeditText.clear();
}

void InputMethodV1Link::handleContentType(void *data, zwp_input_method_context_v1 *,
                                          uint32_t hint, uint32_t purpose)
{
    emit static_cast<InputMethodV1Link *>(data)->contentTypeChanged(hint, purpose);
}

void InputMethodV1Link::handleInvokeAction(void *data, zwp_input_method_context_v1 *,
                                           uint32_t, uint32_t index)
{
    static_cast<InputMethodV1Link *>(data)->sendPreedit(int32_t(index));
}

void InputMethodV1Link::handleCommitState(void *data, zwp_input_method_context_v1 *,
                                          uint32_t serial)
{
    static_cast<InputMethodV1Link *>(data)->commitState(serial);
}

void InputMethodV1Link::commitState(uint32_t newSerial)
{
    // Later requests carry this serial so the field can tell which state they answer. The language
    // and direction are repeated for that state.
    serial = newSerial;
    sendLanguageAndDirection();
}

void InputMethodV1Link::handlePreferredLanguage(void *data, zwp_input_method_context_v1 *,
                                                const char *language)
{
    static_cast<InputMethodV1Link *>(data)->preferredLanguage =
        language ? QByteArray(language) : QByteArray();
}

void InputMethodV1Link::sendPreedit(int32_t cursor)
{
    if (!context)
        return;
    // Styling is sent only when a style is set, and it spans the whole preedit.
    if (preeditStyle != 0)
        zwp_input_method_context_v1_preedit_styling(context, 0, uint32_t(preeditText.size()),
                                                    preeditStyle);
    // A positive cursor is used as given; zero or a negative value puts the cursor at the end of
    // the preedit, so 0 with an empty preedit gives 0.
    zwp_input_method_context_v1_preedit_cursor(context, cursor > 0 ? cursor
                                                                   : int32_t(preeditText.size()));
    zwp_input_method_context_v1_preedit_string(context, serial, preeditText.constData(),
                                               preeditText.constData());
}

void InputMethodV1Link::commitString(const QByteArray &text)
{
    if (!context)
        return;
    // Offset 0 with anchor 0 leaves the cursor right after the committed text, with no selection.
    zwp_input_method_context_v1_cursor_position(context, 0, 0);
    zwp_input_method_context_v1_commit_string(context, serial, text.constData());
}

void InputMethodV1Link::deleteSurrounding(const SurroundingText::Deletion &deletion)
{
    if (!context)
        return;
    zwp_input_method_context_v1_delete_surrounding_text(context, deletion.index, deletion.length);
    // The field applies a deletion only with the next commit_string; an empty one applies it
    // without inserting anything.
    zwp_input_method_context_v1_commit_string(context, serial, "");
}

void InputMethodV1Link::sendKeysym(uint32_t sym)
{
    if (!context)
        return;
    // Press and release go out together, both with the current serial, so the field sees one
    // complete keystroke.
    zwp_input_method_context_v1_keysym(context, serial, secondsNow(), sym, KeyPressed, 0);
    zwp_input_method_context_v1_keysym(context, serial, secondsNow(), sym, KeyReleased, 0);
}

void InputMethodV1Link::requestDeactivate()
{
    // Without a held context there is no field to deactivate, so the request is dropped.
    if (context)
        zwp_input_method_context_v1_deactivate(context);
}

/*
 * Binds the compositor's zwp_input_method_v1 over Qt's own wl_display. The registry listener binds
 * the first matching global. Activate and deactivate events track the current context and the
 * `active` flag, and commit_state stores the serial that commit() sends back with each string. The
 * constructor's two roundtrips ensure isBound() and isActive() already hold their answers when it
 * returns. If Qt yields no display, nothing is bound and commit() does nothing.
 */
#include "barehostlink.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "input-method-unstable-v1-tovi-client-protocol.h"

// The handlers must be listed in the order the protocol defines its events for each listener.
const wl_registry_listener BareHostLink::registryListener = {
    BareHostLink::handleGlobal,
    BareHostLink::handleGlobalRemove,
};

const zwp_input_method_v1_listener BareHostLink::inputMethodListener = {
    BareHostLink::handleActivate,
    BareHostLink::handleDeactivate,
};

const zwp_input_method_context_v1_listener BareHostLink::contextListener = {
    BareHostLink::handleSurroundingText,
    BareHostLink::handleReset,
    BareHostLink::handleContentType,
    BareHostLink::handleInvokeAction,
    BareHostLink::handleCommitState,
    BareHostLink::handlePreferredLanguage,
};

BareHostLink::BareHostLink(QObject *parent)
    : QObject(parent)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    display = native ? static_cast<wl_display *>(native->nativeResourceForWindow("display", nullptr)) : nullptr;
    // With no display (no native interface, or none returned), the object stays unbound and
    // isBound() is false.
    if (!display)
        return;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The globals, then the events of the bind: a field focused before we
    // started is activated at once.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
}

BareHostLink::~BareHostLink()
{
    // Only protocol objects made here are destroyed; the display belongs to Qt and is left alone.
    if (context)
        zwp_input_method_context_v1_destroy(context);
    if (inputMethod)
        zwp_input_method_v1_destroy(inputMethod);
    if (registry)
        wl_registry_destroy(registry);
}

void BareHostLink::handleGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                uint32_t)
{
    auto *self = static_cast<BareHostLink *>(data);
    // Only the first input-method global is bound; later ones and all other interfaces are
    // skipped.
    if (qstrcmp(interface, zwp_input_method_v1_interface.name) != 0 || self->inputMethod)
        return;
    self->inputMethod = static_cast<zwp_input_method_v1 *>(
        wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
    zwp_input_method_v1_add_listener(self->inputMethod, &inputMethodListener, self);
}

void BareHostLink::handleGlobalRemove(void *, wl_registry *, uint32_t)
{
}

void BareHostLink::handleActivate(void *data, zwp_input_method_v1 *, zwp_input_method_context_v1 *context)
{
    static_cast<BareHostLink *>(data)->activate(context);
}

void BareHostLink::handleDeactivate(void *data, zwp_input_method_v1 *, zwp_input_method_context_v1 *)
{
    static_cast<BareHostLink *>(data)->deactivate();
}

void BareHostLink::activate(zwp_input_method_context_v1 *newContext)
{
    // Because deactivate() keeps the old context, it is released only here, when a new one
    // replaces it.
    if (context)
        zwp_input_method_context_v1_destroy(context);
    context = newContext;
    // The stored serial belonged to the old context; commits use 0 until the new one sends
    // commit_state.
    serial = 0;
    zwp_input_method_context_v1_add_listener(context, &contextListener, this);
    const bool wasActive = active;
    active = true;
    // Emitted only when going from inactive to active, so two activations in a row produce one
    // signal.
    if (!wasActive)
        emit activated();
}

void BareHostLink::deactivate()
{
    // The context stays until the next activation; nothing is typed into it.
    if (!active)
        return;
    active = false;
    emit deactivated();
}

void BareHostLink::handleSurroundingText(void *, zwp_input_method_context_v1 *, const char *, uint32_t, uint32_t)
{
}

void BareHostLink::handleReset(void *, zwp_input_method_context_v1 *)
{
}

void BareHostLink::handleContentType(void *, zwp_input_method_context_v1 *, uint32_t, uint32_t)
{
}

void BareHostLink::handleInvokeAction(void *, zwp_input_method_context_v1 *, uint32_t, uint32_t)
{
}

void BareHostLink::handleCommitState(void *data, zwp_input_method_context_v1 *, uint32_t serial)
{
    // Only the latest serial is kept; commit() passes it back with the string.
    static_cast<BareHostLink *>(data)->serial = serial;
}

void BareHostLink::handlePreferredLanguage(void *, zwp_input_method_context_v1 *, const char *)
{
}

void BareHostLink::commit(const QString &text)
{
    // Empty text is dropped, as is anything sent while inactive or before a context exists.
    if (!active || !context || text.isEmpty())
        return;
    // The temporary UTF-8 buffer lives to the end of the statement, so constData() stays valid for
    // the call.
    zwp_input_method_context_v1_commit_string(context, serial, text.toUtf8().constData());
    // Sent now, not when Qt's event loop next goes idle.
    wl_display_flush(display);
}

/*
 * Opens a short connection of its own to the compositor and collects every announced global in one
 * round trip. From that list it decides whether the keyboard window should be a layer surface.
 */
#include "compositorprobe.h"

#include "inputmethodv2link.h"

#include <QtGlobal>

#include <wayland-client.h>

namespace {

const char LayerShell[] = "zwlr_layer_shell_v1";
const char InputMethodV1[] = "zwp_input_method_v1";

// The registry calls this once per global; data is the vector that was passed to
// wl_registry_add_listener.
void addGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<QVector<InputMethodLink::Global> *>(data)->append({name, QByteArray(interface), version});
}

// Removals are ignored because the list is read only once, right after the round trip.
void removeGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {addGlobal, removeGlobal};

bool qtWillUseWayland()
{
    // A list of platforms counts when it names Wayland at all; without any,
    // Qt may take Wayland when a display is named.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        return qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    return platform.contains("wayland");
}

} // namespace

QVector<InputMethodLink::Global> CompositorProbe::globals()
{
    QVector<InputMethodLink::Global> found;
    if (!qtWillUseWayland() || qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return found;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return found;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &found);
    // A failed round trip leaves at best a partial list, so the whole list is dropped.
    if (wl_display_roundtrip(display) < 0)
        found.clear();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

bool CompositorProbe::wantsLayerShell(const QVector<InputMethodLink::Global> &globals)
{
    // A layer surface is chosen only when v1 is absent, every global v2 needs is present and the
    // layer shell is offered.
    return !InputMethodLink::find(globals, InputMethodV1)
           && InputMethodV2Link::missingGlobals(globals).isEmpty()
           && InputMethodLink::find(globals, LayerShell);
}

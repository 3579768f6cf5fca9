#include "layershellintegration.h"

#include "layershellsurface.h"

#include <QLoggingCategory>
#include <QtWaylandClient/private/qwaylanddisplay_p.h>

#include <wayland-client.h>
// The published name of get_layer_surface's last argument is a C++ keyword.
#define namespace name_space
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

Q_LOGGING_CATEGORY(lcShell, "tovi.keyboard.wayland")

// Version 3 added the shell's destroy request; nothing later is used.
constexpr uint32_t LayerShellVersion = 4;

} // namespace

LayerShellIntegration::~LayerShellIntegration()
{
    if (!layerShell)
        return;
    if (zwlr_layer_shell_v1_get_version(layerShell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
        zwlr_layer_shell_v1_destroy(layerShell);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(layerShell));
}

bool LayerShellIntegration::initialize(QtWaylandClient::QWaylandDisplay *display)
{
    QWaylandShellIntegration::initialize(display);

    // Qt has done its first round trip: every global is known by now.
    const auto globals = display->globals();
    for (const auto &global : globals) {
        if (global.interface == QLatin1String(zwlr_layer_shell_v1_interface.name)) {
            layerShell = static_cast<zwlr_layer_shell_v1 *>(
                wl_registry_bind(display->wl_registry(), global.id, &zwlr_layer_shell_v1_interface,
                                 qMin(global.version, LayerShellVersion)));
            break;
        }
    }
    if (!layerShell) {
        // Qt goes on with the next integration QT_WAYLAND_SHELL_INTEGRATION
        // names: an ordinary window.
        qCWarning(lcShell) << "The compositor offers no zwlr_layer_shell_v1: the keyboard runs as an ordinary window";
        return false;
    }
    qCDebug(lcShell) << "Wayland: bind zwlr_layer_shell_v1 version"
                     << zwlr_layer_shell_v1_get_version(layerShell) << "; the keyboard is a layer surface";
    return true;
}

QtWaylandClient::QWaylandShellSurface *LayerShellIntegration::createShellSurface(
    QtWaylandClient::QWaylandWindow *window)
{
    return new LayerShellSurface(layerShell, window);
}

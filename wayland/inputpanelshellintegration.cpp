#include "inputpanelshellintegration.h"

#include "inputpanelshellsurface.h"

#include <QLoggingCategory>
#include <QtWaylandClient/private/qwaylanddisplay_p.h>

#include <wayland-client.h>
#include "input-method-unstable-v1-tovi-client-protocol.h"

namespace {

Q_LOGGING_CATEGORY(lcShell, "tovi.keyboard.wayland")

// Qt creates at most one shell integration per process.
bool inUse = false;

} // namespace

InputPanelShellIntegration::~InputPanelShellIntegration()
{
    // The protocol has no destructor request: this frees our proxy only.
    if (inputPanel) {
        zwp_input_panel_v1_destroy(inputPanel);
        inUse = false;
    }
}

bool InputPanelShellIntegration::isInUse()
{
    return inUse;
}

bool InputPanelShellIntegration::initialize(QtWaylandClient::QWaylandDisplay *display)
{
    QWaylandShellIntegration::initialize(display);

    // Qt has done its first round trip: every global is known by now.
    const auto globals = display->globals();
    for (const auto &global : globals) {
        if (global.interface == QLatin1String(zwp_input_panel_v1_interface.name)) {
            inputPanel = static_cast<zwp_input_panel_v1 *>(wl_registry_bind(
                display->wl_registry(), global.id, &zwp_input_panel_v1_interface, 1));
            break;
        }
    }
    if (!inputPanel) {
        // Qt goes on with the next integration QT_WAYLAND_SHELL_INTEGRATION
        // names (the launcher names xdg-shell): an ordinary window, which
        // is what a compositor without the input panel expects.
        qCWarning(lcShell) << "The compositor offers no zwp_input_panel_v1: the keyboard cannot"
                              " be its input panel and runs as an ordinary window";
        return false;
    }
    qCDebug(lcShell) << "Wayland: bind zwp_input_panel_v1; the keyboard is the input panel";
    inUse = true;
    return true;
}

QtWaylandClient::QWaylandShellSurface *InputPanelShellIntegration::createShellSurface(
    QtWaylandClient::QWaylandWindow *window)
{
    return new InputPanelShellSurface(inputPanel, window);
}

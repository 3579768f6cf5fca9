#include "inputpanelshellsurface.h"

#include <QLoggingCategory>
#include <QtWaylandClient/private/qwaylanddisplay_p.h>
#include <QtWaylandClient/private/qwaylandscreen_p.h>
#include <QtWaylandClient/private/qwaylandwindow_p.h>

#include <wayland-client.h>
#include "input-method-unstable-v1-tovi-client-protocol.h"

namespace {

Q_LOGGING_CATEGORY(lcShell, "tovi.keyboard.wayland")

// The output of the window's screen, or of the first screen the display
// knows when the window's own is a placeholder.
wl_output *outputFor(QtWaylandClient::QWaylandWindow *window)
{
    if (QtWaylandClient::QWaylandScreen *screen = window->waylandScreen())
        return screen->output();
    const auto screens = window->display()->screens();
    return screens.isEmpty() ? nullptr : screens.first()->output();
}

} // namespace

InputPanelShellSurface::InputPanelShellSurface(zwp_input_panel_v1 *inputPanel,
                                               QtWaylandClient::QWaylandWindow *window)
    : QWaylandShellSurface(window)
    , panelSurface(zwp_input_panel_v1_get_input_panel_surface(inputPanel, window->wlSurface()))
{
    wl_output *output = outputFor(window);
    if (!output) {
        // The role stays without a place: the compositor shows nothing.
        qCWarning(lcShell) << "No output to put the input panel on";
        return;
    }
    zwp_input_panel_surface_v1_set_toplevel(panelSurface, output,
                                            ZWP_INPUT_PANEL_SURFACE_V1_POSITION_CENTER_BOTTOM);
}

InputPanelShellSurface::~InputPanelShellSurface()
{
    // No destructor request either; the role ends with the wl_surface,
    // which Qt destroys when it hides the window.
    zwp_input_panel_surface_v1_destroy(panelSurface);
}

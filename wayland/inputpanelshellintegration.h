#ifndef INPUTPANELSHELLINTEGRATION_H
#define INPUTPANELSHELLINTEGRATION_H

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>

struct zwp_input_panel_v1;

// Gives the keyboard's window the compositor's input-panel role
// (zwp_input_panel_v1) instead of an ordinary top-level one, so that a
// compositor speaking only the published input-method protocol places the
// window itself and never gives it the keyboard focus. Qt's Wayland
// platform picks it when QT_WAYLAND_SHELL_INTEGRATION names "input-panel-v1".
class InputPanelShellIntegration : public QtWaylandClient::QWaylandShellIntegration
{
public:
    InputPanelShellIntegration() = default;
    ~InputPanelShellIntegration() override;

    InputPanelShellIntegration(const InputPanelShellIntegration &) = delete;
    InputPanelShellIntegration &operator=(const InputPanelShellIntegration &) = delete;

    // True once Qt has chosen this integration for the process and the
    // compositor offered the input panel: the keyboard's windows are input
    // panel surfaces from then on.
    static bool isInUse();

    bool initialize(QtWaylandClient::QWaylandDisplay *display) override;
    QtWaylandClient::QWaylandShellSurface *createShellSurface(
        QtWaylandClient::QWaylandWindow *window) override;

private:
    zwp_input_panel_v1 *inputPanel = nullptr;
};

#endif

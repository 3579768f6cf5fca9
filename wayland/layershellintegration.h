#ifndef LAYERSHELLINTEGRATION_H
#define LAYERSHELLINTEGRATION_H

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>

struct zwlr_layer_shell_v1;

// Gives the keyboard's windows the layer-shell role (zwlr_layer_shell_v1)
// of wlroots compositors such as sway and phoc: a surface the compositor
// stacks above application windows, at the edges of the output, without
// the keyboard focus. Qt's Wayland platform picks it when
// QT_WAYLAND_SHELL_INTEGRATION names "tovi-layer-shell". Each window's
// wishes come from its LayerShellWindow.
class LayerShellIntegration : public QtWaylandClient::QWaylandShellIntegration
{
public:
    LayerShellIntegration() = default;
    ~LayerShellIntegration() override;

    LayerShellIntegration(const LayerShellIntegration &) = delete;
    LayerShellIntegration &operator=(const LayerShellIntegration &) = delete;

    bool initialize(QtWaylandClient::QWaylandDisplay *display) override;
    QtWaylandClient::QWaylandShellSurface *createShellSurface(
        QtWaylandClient::QWaylandWindow *window) override;

private:
    zwlr_layer_shell_v1 *layerShell = nullptr;
};

#endif // LAYERSHELLINTEGRATION_H

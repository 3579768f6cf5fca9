#ifndef INPUTPANELSHELLSURFACE_H
#define INPUTPANELSHELLSURFACE_H

#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

struct zwp_input_panel_v1;
struct zwp_input_panel_surface_v1;

// The input-panel role of one shown window: a keyboard at the bottom
// centre of its output. The compositor places it, shows it only while a
// text input is active and never focuses it.
class InputPanelShellSurface : public QtWaylandClient::QWaylandShellSurface
{
    Q_OBJECT

public:
    InputPanelShellSurface(zwp_input_panel_v1 *inputPanel, QtWaylandClient::QWaylandWindow *window);
    ~InputPanelShellSurface() override;

private:
    zwp_input_panel_surface_v1 *panelSurface = nullptr;
};

#endif

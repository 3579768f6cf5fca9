#ifndef INPUTPANELSHELLPLUGIN_H
#define INPUTPANELSHELLPLUGIN_H

#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>

// Built into the program as a static plugin: Qt's Wayland platform finds it
// among its shell integrations under the key "input-panel-v1".
class InputPanelShellPlugin : public QtWaylandClient::QWaylandShellIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "inputpanelshellplugin.json")

public:
    QtWaylandClient::QWaylandShellIntegration *create(const QString &key,
                                                      const QStringList &paramList) override;
};

#endif

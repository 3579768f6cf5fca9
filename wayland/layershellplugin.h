#ifndef LAYERSHELLPLUGIN_H
#define LAYERSHELLPLUGIN_H

#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>

// Built into the program as a static plugin: Qt's Wayland platform finds it
// among its shell integrations under the key "tovi-layer-shell".
class LayerShellPlugin : public QtWaylandClient::QWaylandShellIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "layershellplugin.json")

public:
    QtWaylandClient::QWaylandShellIntegration *create(const QString &key,
                                                      const QStringList &paramList) override;
};

#endif // LAYERSHELLPLUGIN_H

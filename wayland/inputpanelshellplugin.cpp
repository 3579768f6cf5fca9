/*
 * Creates a new input-panel shell integration for Qt's Wayland platform on each request under its
 * key.
 */
#include "inputpanelshellplugin.h"

#include "inputpanelshellintegration.h"

QtWaylandClient::QWaylandShellIntegration *InputPanelShellPlugin::create(const QString &key,
                                                                        const QStringList &)
{
    // Any other key gets null.
    if (key != QLatin1String("input-panel-v1"))
        return nullptr;
    return new InputPanelShellIntegration();
}

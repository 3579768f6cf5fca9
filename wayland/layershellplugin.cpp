/*
 * Creates a new layer-shell integration for Qt's Wayland platform on each request under its key.
 */
#include "layershellplugin.h"

#include "layershellintegration.h"

QtWaylandClient::QWaylandShellIntegration *LayerShellPlugin::create(const QString &key,
                                                                   const QStringList &)
{
    // Any other key gets null.
    if (key != QLatin1String("tovi-layer-shell"))
        return nullptr;
    return new LayerShellIntegration();
}

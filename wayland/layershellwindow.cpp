#include "layershellwindow.h"

#include <QWindow>

LayerShellWindow::LayerShellWindow(QWindow *window)
    : QObject(window)
{
}

LayerShellWindow *LayerShellWindow::get(QWindow *window)
{
    if (LayerShellWindow *settings = find(window))
        return settings;
    return new LayerShellWindow(window);
}

LayerShellWindow *LayerShellWindow::find(const QWindow *window)
{
    return window ? window->findChild<LayerShellWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void LayerShellWindow::setExclusiveZone(int zone)
{
    if (this->zone == zone)
        return;
    this->zone = zone;
    emit exclusiveZoneChanged(zone);
}

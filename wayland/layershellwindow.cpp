/*
 * Keeps each window's layer-surface settings in one child object of that window, looked up among
 * its direct children only, and signals exclusive-zone and height changes only when the stored
 * value actually changes.
 */
#include "layershellwindow.h"

#include <QWindow>

LayerShellWindow::LayerShellWindow(QObject *owner)
    : QObject(owner)
{
}

LayerShellWindow *LayerShellWindow::get(QWindow *window)
{
    if (LayerShellWindow *settings = find(window))
        return settings;
    return new LayerShellWindow(static_cast<QObject *>(window));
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

void LayerShellWindow::setHeight(int height)
{
    // A negative height is clamped to 0, the window's own height, so setHeight(-5) on a default
    // object emits nothing.
    height = qMax(height, 0);
    if (surfaceHeight == height)
        return;
    surfaceHeight = height;
    emit heightChanged(height);
}

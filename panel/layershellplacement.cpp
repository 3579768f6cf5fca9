#include "layershellplacement.h"

#include "layershellwindow.h"

#include <QLoggingCategory>
#include <QWindow>

Q_DECLARE_LOGGING_CATEGORY(lcPanel)

LayerShellPlacement::Layer LayerShellPlacement::layer()
{
    const QByteArray name = qgetenv("TOVI_KEYBOARD_LAYER");
    if (name == "top")
        return Layer::Top;
    if (!name.isEmpty() && name != "overlay")
        qCWarning(lcPanel) << "TOVI_KEYBOARD_LAYER is" << name << "- neither top nor overlay; using overlay";
    return Layer::Overlay;
}

void LayerShellPlacement::prepare(QWindow *window)
{
    LayerShellWindow *surface = LayerShellWindow::get(window);
    surface->setAnchors(LayerShellWindow::AnchorBottom | LayerShellWindow::AnchorLeft
                        | LayerShellWindow::AnchorRight);
    // Above fullscreen windows too: sway and phoc do not draw the top layer
    // over a fullscreen one, and a kiosk application is one, so its fields
    // would get a keyboard nobody sees. An integrator who wants fullscreen
    // windows above the keyboard picks the top layer.
    surface->setLayer(layer() == Layer::Top ? LayerShellWindow::Layer::Top
                                            : LayerShellWindow::Layer::Overlay);
    // The field keeps the keyboard focus; touches on the keys still come.
    surface->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
    surface->setScope(QStringLiteral("tovi-keyboard"));
    surface->setExclusiveZone(0);
}

void LayerShellPlacement::reserve(QWindow *window, int height)
{
    LayerShellWindow::get(window)->setExclusiveZone(height);
}

void LayerShellPlacement::fitHeight(QWindow *window, int height)
{
    LayerShellWindow::get(window)->setHeight(height);
}

bool LayerShellPlacement::isLayerSurface(const QWindow *window)
{
    const LayerShellWindow *surface = LayerShellWindow::find(window);
    return surface && surface->isLayerSurface();
}

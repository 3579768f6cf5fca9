#ifndef LAYERSHELLWINDOW_H
#define LAYERSHELLWINDOW_H

#include <QObject>
#include <QString>

class QWindow;

// What a window asks of its layer surface: the edges it is anchored to, its
// layer, whether it takes the keyboard focus, its namespace and its
// exclusive zone, and its height. It belongs to the window (one per window, made on first
// use) and is set with public Qt types only, so the code that places the
// window needs no Qt private API. LayerShellSurface reads it when the
// window is shown and follows the exclusive zone and the height while it is.
class LayerShellWindow : public QObject
{
    Q_OBJECT

public:
    // The values of zwlr_layer_surface_v1.anchor.
    enum Anchor { AnchorTop = 1, AnchorBottom = 2, AnchorLeft = 4, AnchorRight = 8 };
    Q_DECLARE_FLAGS(Anchors, Anchor)
    // The values of zwlr_layer_shell_v1.layer.
    enum class Layer { Background = 0, Bottom = 1, Top = 2, Overlay = 3 };
    // The values of zwlr_layer_surface_v1.keyboard_interactivity.
    enum class KeyboardInteractivity { None = 0, Exclusive = 1 };

    // Defaults (top layer, no anchor, no keyboard focus, no zone), owned
    // by owner; get() is the way to a window's own.
    explicit LayerShellWindow(QObject *owner);

    // The settings of window, made with their defaults on the first call.
    static LayerShellWindow *get(QWindow *window);
    // Those of window if any were ever asked for, else null.
    static LayerShellWindow *find(const QWindow *window);

    Anchors anchors() const { return anchorEdges; }
    void setAnchors(Anchors anchors) { anchorEdges = anchors; }
    Layer layer() const { return surfaceLayer; }
    void setLayer(Layer layer) { surfaceLayer = layer; }
    KeyboardInteractivity keyboardInteractivity() const { return interactivity; }
    void setKeyboardInteractivity(KeyboardInteractivity interactivity) { this->interactivity = interactivity; }
    QString scope() const { return nameSpace; }
    void setScope(const QString &scope) { nameSpace = scope; }

    int exclusiveZone() const { return zone; }
    // Takes effect at once on a shown surface.
    void setExclusiveZone(int zone);

    // The height the surface asks for where it is not anchored to both the
    // top and the bottom edge; 0, the default, asks for the window's own.
    // On a shown surface the compositor is asked at once, and the window
    // takes the height with the compositor's answer.
    int height() const { return surfaceHeight; }
    void setHeight(int height);

    // Whether the window is a layer surface: from the first time one is
    // made for it on, also while it is hidden (its next show makes another).
    bool isLayerSurface() const { return layerSurface; }
    void setLayerSurface() { layerSurface = true; }

signals:
    void exclusiveZoneChanged(int zone);
    void heightChanged(int height);

private:
    Anchors anchorEdges;
    Layer surfaceLayer = Layer::Top;
    KeyboardInteractivity interactivity = KeyboardInteractivity::None;
    QString nameSpace;
    int zone = 0;
    int surfaceHeight = 0;
    bool layerSurface = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LayerShellWindow::Anchors)

#endif // LAYERSHELLWINDOW_H

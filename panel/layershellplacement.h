#ifndef LAYERSHELLPLACEMENT_H
#define LAYERSHELLPLACEMENT_H

class QWindow;

// Where the keyboard's window goes when it is a layer surface (on wlroots
// compositors such as sway and phoc; see CompositorProbe): along the bottom
// edge of its output, across the whole width, as tall as the keyboard and
// its popups, never with the keyboard focus, with the room of the keyboard
// strip kept free of application windows. Elsewhere these settings are
// never read.
class LayerShellPlacement
{
public:
    // The layer of the surface, TOVI_KEYBOARD_LAYER: "overlay" unless it
    // says "top".
    enum class Layer { Top, Overlay };
    static Layer layer();

    // Before the window is first shown: the surface is made with these.
    static void prepare(QWindow *window);
    // The strip the keyboard takes at the window's bottom, which the
    // compositor keeps free of application windows while it is shown.
    static void reserve(QWindow *window, int height);
    // The height of the surface: the keyboard strip and, above it, the room
    // its popups are drawn in, which takes no touches and no room from
    // applications.
    static void fitHeight(QWindow *window, int height);
    // Whether the window is a layer surface; false until it is first shown.
    static bool isLayerSurface(const QWindow *window);
};

#endif // LAYERSHELLPLACEMENT_H

#ifndef LAYERSHELLPLACEMENT_H
#define LAYERSHELLPLACEMENT_H

class QWindow;

// Where the keyboard's window goes when it is a layer surface (on wlroots
// compositors such as sway and phoc; see CompositorProbe): along the bottom
// edge of its output, across the whole width, never with the keyboard
// focus, with the room of the keyboard strip kept free of application
// windows. Elsewhere these settings are never read.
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
};

#endif // LAYERSHELLPLACEMENT_H

#ifndef LAYERSHELLSURFACE_H
#define LAYERSHELLSURFACE_H

#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

#include <QPointer>
#include <QSize>
#include <QWindow>

class LayerShellWindow;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// The layer-shell role of one shown window. Nothing is drawn before the
// compositor's first configure has been acknowledged: a buffer before it is
// a protocol error, and the compositor would disconnect the keyboard.
// Later configures (a new output size, say) are applied when Qt is not
// drawing. After "closed" nothing is drawn any more; the next show of the
// window makes a new surface.
class LayerShellSurface : public QtWaylandClient::QWaylandShellSurface
{
    Q_OBJECT

public:
    LayerShellSurface(zwlr_layer_shell_v1 *layerShell, QtWaylandClient::QWaylandWindow *window);
    ~LayerShellSurface() override;

    bool isExposed() const override;
    bool handleExpose(const QRegion &region) override;
    void applyConfigure() override;
    void setWindowGeometry(const QRect &rect) override;

private:
    static void handleConfigure(void *data, zwlr_layer_surface_v1 *surface, uint32_t serial,
                                uint32_t width, uint32_t height);
    static void handleClosed(void *data, zwlr_layer_surface_v1 *surface);
    static const struct zwlr_layer_surface_v1_listener listener;

    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void close();
    // The size asked of the compositor: the window's (its height as the
    // window's settings ask, if they do), but zero where the window is
    // anchored to both opposite edges, which the compositor fills.
    void requestSize(const QSize &windowSize);
    void setExclusiveZone(int zone);
    // A new height asked of the window's layer surface.
    void followHeight();

    QPointer<QWindow> qwindow;
    QPointer<LayerShellWindow> wishes;
    zwlr_layer_surface_v1 *layerSurface = nullptr;
    QSize requestedSize{-1, -1};
    QSize pendingSize;
    uint32_t pendingSerial = 0;
    bool configured = false;
    bool closed = false;
};

#endif // LAYERSHELLSURFACE_H

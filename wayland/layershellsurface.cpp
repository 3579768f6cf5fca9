#include "layershellsurface.h"

#include "layershellwindow.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>
#include <QtWaylandClient/private/qwaylanddisplay_p.h>
#include <QtWaylandClient/private/qwaylandscreen_p.h>
#include <QtWaylandClient/private/qwaylandwindow_p.h>

#include <wayland-client.h>
// The published name of get_layer_surface's last argument is a C++ keyword.
#define namespace name_space
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

Q_LOGGING_CATEGORY(lcShell, "tovi.keyboard.wayland")

// The output of the window's screen, or of the first screen the display
// knows when the window's own is a placeholder; null lets the compositor
// choose.
wl_output *outputFor(QtWaylandClient::QWaylandWindow *window)
{
    if (QtWaylandClient::QWaylandScreen *screen = window->waylandScreen())
        return screen->output();
    const auto screens = window->display()->screens();
    return screens.isEmpty() ? nullptr : screens.first()->output();
}

// The QWindow of a platform window through public API: its own window()
// is Qt GUI private API, which would tie the program to one Qt build.
QWindow *windowOf(const QtWaylandClient::QWaylandWindow *platformWindow)
{
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        if (window->handle() == platformWindow)
            return window;
    }
    return nullptr;
}

} // namespace

const struct zwlr_layer_surface_v1_listener LayerShellSurface::listener = {
    LayerShellSurface::handleConfigure,
    LayerShellSurface::handleClosed,
};

LayerShellSurface::LayerShellSurface(zwlr_layer_shell_v1 *layerShell,
                                     QtWaylandClient::QWaylandWindow *window)
    : QWaylandShellSurface(window)
    , qwindow(windowOf(window))
    // A window that never asked for anything gets the defaults.
    , wishes(qwindow ? LayerShellWindow::get(qwindow) : new LayerShellWindow(this))
{
    if (!qwindow)
        qCWarning(lcShell) << "A layer surface for a window Qt does not list: it gets no placement";
    layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        layerShell, window->wlSurface(), outputFor(window), static_cast<uint32_t>(wishes->layer()),
        wishes->scope().toUtf8().constData());
    zwlr_layer_surface_v1_add_listener(layerSurface, &listener, this);

    zwlr_layer_surface_v1_set_anchor(layerSurface, static_cast<uint32_t>(wishes->anchors()));
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layerSurface, static_cast<uint32_t>(wishes->keyboardInteractivity()));
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, wishes->exclusiveZone());
    requestSize(qwindow ? qwindow->geometry().size() : QSize());
    connect(wishes, &LayerShellWindow::exclusiveZoneChanged, this, &LayerShellSurface::setExclusiveZone);
    connect(wishes, &LayerShellWindow::heightChanged, this, &LayerShellSurface::followHeight);
    wishes->setLayerSurface();

    // The first commit carries the state and no buffer; the compositor
    // answers it with the first configure.
    wl_surface_commit(window->wlSurface());
    qCDebug(lcShell) << "Layer surface made, layer" << static_cast<int>(wishes->layer())
                     << "anchors" << static_cast<int>(wishes->anchors()) << "exclusive zone"
                     << wishes->exclusiveZone();
}

LayerShellSurface::~LayerShellSurface()
{
    zwlr_layer_surface_v1_destroy(layerSurface);
}

bool LayerShellSurface::isExposed() const
{
    return configured && !closed;
}

bool LayerShellSurface::handleExpose(const QRegion &)
{
    // Swallowed until the compositor has said where the surface goes.
    return !isExposed();
}

void LayerShellSurface::handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial,
                                        uint32_t width, uint32_t height)
{
    static_cast<LayerShellSurface *>(data)->configure(serial, width, height);
}

void LayerShellSurface::handleClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<LayerShellSurface *>(data)->close();
}

void LayerShellSurface::configure(uint32_t serial, uint32_t width, uint32_t height)
{
    if (closed)
        return;
    // Zero leaves that direction to us: the window keeps its own.
    const QSize own = qwindow ? qwindow->geometry().size() : QSize();
    pendingSize = QSize(width ? int(width) : own.width(), height ? int(height) : own.height());
    pendingSerial = serial;
    qCDebug(lcShell) << "Layer surface configured" << pendingSize;
    if (configured) {
        // Applied between two frames: a frame being drawn keeps its size.
        window()->applyConfigureWhenPossible();
        return;
    }
    // The first one is the expose: until now nothing was drawn.
    applyConfigure();
    window()->handleExpose(QRect(QPoint(), pendingSize.isValid() ? pendingSize : own));
}

void LayerShellSurface::applyConfigure()
{
    if (!pendingSerial)
        return;
    // Acknowledged before the resize, which may draw and commit at once.
    zwlr_layer_surface_v1_ack_configure(layerSurface, pendingSerial);
    pendingSerial = 0;
    configured = true;
    window()->resizeFromApplyConfigure(pendingSize);
}

void LayerShellSurface::close()
{
    if (closed)
        return;
    closed = true;
    qCWarning(lcShell) << "The compositor closed the keyboard's layer surface (its output may have"
                          " gone): nothing is drawn until the window is shown again";
    // Qt stops drawing an unexposed window.
    window()->handleExpose(QRegion());
}

void LayerShellSurface::setWindowGeometry(const QRect &rect)
{
    if (closed)
        return;
    requestSize(rect.size());
}

void LayerShellSurface::requestSize(const QSize &windowSize)
{
    const LayerShellWindow::Anchors anchors = wishes ? wishes->anchors() : LayerShellWindow::Anchors();
    const bool fillWidth = anchors.testFlag(LayerShellWindow::AnchorLeft)
                           && anchors.testFlag(LayerShellWindow::AnchorRight);
    const bool fillHeight = anchors.testFlag(LayerShellWindow::AnchorTop)
                            && anchors.testFlag(LayerShellWindow::AnchorBottom);
    const int wantedHeight = wishes && wishes->height() > 0 ? wishes->height() : windowSize.height();
    const QSize size(fillWidth ? 0 : qMax(windowSize.width(), 0),
                     fillHeight ? 0 : qMax(wantedHeight, 0));
    // A zero the compositor would not fill is a protocol error: the last
    // size asked for stands.
    if (size == requestedSize || (!fillWidth && size.width() == 0) || (!fillHeight && size.height() == 0))
        return;
    requestedSize = size;
    // Taken at the next commit: the frame drawn at the new size, or the
    // first commit.
    zwlr_layer_surface_v1_set_size(layerSurface, uint32_t(size.width()), uint32_t(size.height()));
}

void LayerShellSurface::setExclusiveZone(int zone)
{
    if (closed)
        return;
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, zone);
    // Before the first configure the first frame carries it; after, it
    // takes effect now, not at the next frame, which may be long in coming.
    if (configured)
        window()->commit();
}

void LayerShellSurface::followHeight()
{
    if (closed)
        return;
    const QSize before = requestedSize;
    requestSize(qwindow ? qwindow->geometry().size() : QSize());
    // As the exclusive zone: the compositor answers with a configure of the
    // new size, and the window is drawn at it then.
    if (configured && requestedSize != before)
        window()->commit();
}

#ifndef COMPOSITORPROBE_H
#define COMPOSITORPROBE_H

#include "inputmethodlink.h"

#include <QVector>

// A short look at the compositor before Qt connects to it: some choices
// (the window's shell integration) must be made before the application
// exists, and depend on what the compositor offers. It opens a connection
// of its own to the display Qt will use, lists the globals in one round
// trip and closes it again.
class CompositorProbe
{
public:
    // The compositor's globals; empty when there is nothing to look at
    // without taking it from Qt: Qt will not use Wayland, no display is
    // named, or the compositor handed its socket over (WAYLAND_SOCKET, as
    // Weston and KWin start their input method: that socket can be used
    // once only, and it is Qt's).
    static QVector<InputMethodLink::Global> globals();

    // Whether the keyboard's window is to be a layer surface there: the
    // compositor offers input-method v2 (and no v1, which comes first) and
    // the layer shell.
    static bool wantsLayerShell(const QVector<InputMethodLink::Global> &globals);
};

#endif // COMPOSITORPROBE_H

#include "compositorprobe.h"
#include "inputpanelshellintegration.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardosk.h"
#include "tovikeyboardpanel.h"
#include "tovikeyboardquitsignals.h"
#include "tovikeyboardvisibilitysignals.h"
#include "tovikeyboardwayland.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTimer>
#include <QtPlugin>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Qt's Wayland platform uses them only when QT_WAYLAND_SHELL_INTEGRATION
// names them: the input panel when the launcher tovi_keyboard_input_panel
// does, the layer shell when chooseShellIntegration() does.
Q_IMPORT_PLUGIN(InputPanelShellPlugin)
Q_IMPORT_PLUGIN(LayerShellPlugin)

Q_LOGGING_CATEGORY(lcKeyboard, "tovi.keyboard.keyboard")

namespace {

// The window is frameless, so Qt's Wayland plugin never decorates it; but
// merely asking whether it could loads the OpenGL buffer integration and with
// it the GL driver stack (some 50 MB resident), also when Qt Quick draws in
// software. A scene drawn with OpenGL still loads it for its surface. An
// explicit setting in the environment wins.
void skipDecorationProbe()
{
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

// On a compositor that offers input-method v2 and the layer shell (sway,
// phoc) the window is a layer surface; Qt takes its shell integration from
// the environment when the application is made, so this looks at the
// compositor first. Where the environment names an integration, it wins.
void chooseShellIntegration()
{
    if (qEnvironmentVariableIsSet("QT_WAYLAND_SHELL_INTEGRATION"))
        return;
    if (!CompositorProbe::wantsLayerShell(CompositorProbe::globals()))
        return;
    qCDebug(lcKeyboard) << "The compositor speaks input-method v2: the keyboard is a layer surface";
    // An ordinary window should the layer shell fail after all.
    qputenv("QT_WAYLAND_SHELL_INTEGRATION", "tovi-layer-shell;xdg-shell");
}

// Loading the scene leaves freed memory behind (the QML compiler's and type
// loader's working copies) that malloc keeps for later. A keyboard that runs
// for months never needs that peak again: it goes back to the system once
// the first turn of the event loop has finished the start.
void returnStartUpMemory(QQmlEngine *engine)
{
    engine->collectGarbage();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts, so that none of them ever takes one.
    ToviKeyboardVisibilitySignals::blockEarly();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    skipDecorationProbe();
    // The probe waits for the compositor without a time limit: until here
    // a stop ends the process at once.
    chooseShellIntegration();
    ToviKeyboardQuitSignals::blockEarly();
    QGuiApplication app(argc, argv);
    ToviKeyboardQuitSignals quitSignals;
    // Taken from the start: a request to show that comes while the keyboard
    // starts is carried out once it runs, rather than ending the process.
    ToviKeyboardVisibilitySignals visibilitySignals;

    registerToviKeyboardModule();

    ToviKeyboardPanel panel;

    // Bound before the panel's first show, so that a field that is active
    // already keeps the window up rather than it being hidden, drawn off
    // screen and shown again.
    ToviKeyboardWayland *wayland = ToviKeyboardWayland::instance();
    // Without an input method there is no field to serve: a keyboard that
    // says "Started" and waits would only hide the fault. The compositor (or
    // the service manager) sees the exit and can start it again.
    if (!wayland->isBound())
        return 1;
    panel.finishStart(wayland->isActive());
    wayland->followHideKey();
    // The panel has shown its window once, so Qt has chosen the window's
    // shell integration by now.
    wayland->setInputPanelMode(InputPanelShellIntegration::isInUse());
    QObject::connect(wayland, &ToviKeyboardWayland::activationChanged,
                     &panel, &ToviKeyboardPanel::activate);
    QObject::connect(wayland, &ToviKeyboardWayland::hiddenHereChanged,
                     &panel, &ToviKeyboardPanel::showRestoreHandle);
    // A text field can already be focused when the keyboard starts (after a
    // restart, say): that activation came before the connection above. A
    // window kept up for a field that has gone meanwhile goes too.
    if (wayland->isActive() || panel.isVisible())
        panel.activate(wayland->isActive());

    // Show and hide on request, for applications that never activate an
    // input method: by signal and on the session bus.
    wayland->setLayoutCharacterSource([&panel] { return panel.layoutCharacters(); });
    QObject::connect(&visibilitySignals, &ToviKeyboardVisibilitySignals::showRequested, wayland,
                     [wayland] { wayland->setShownOnRequest(true); });
    QObject::connect(&visibilitySignals, &ToviKeyboardVisibilitySignals::hideRequested, wayland,
                     [wayland] { wayland->setShownOnRequest(false); });
    QObject::connect(&visibilitySignals, &ToviKeyboardVisibilitySignals::toggleRequested, wayland,
                     &ToviKeyboardWayland::toggleShownOnRequest);
    ToviKeyboardOsk osk(wayland);
    osk.publish();

    qCDebug(lcKeyboard) << "Started";
    QTimer::singleShot(0, &panel, [&panel] { returnStartUpMemory(panel.engine()); });

    // The panel is destroyed before the application, in reverse order.
    return app.exec();
}

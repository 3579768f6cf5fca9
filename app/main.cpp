#include "tovikeyboardpanel.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcKeyboard, "tovi.keyboard.keyboard")

namespace {

// QML and the rest of the program share one object of each; the engine
// owns an instance once it has asked for it.
QObject *settingsProvider(QQmlEngine *, QJSEngine *)
{
    return ToviKeyboardSettings::instance();
}

QObject *waylandProvider(QQmlEngine *, QJSEngine *)
{
    return ToviKeyboardWayland::instance();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);

    qmlRegisterSingletonType<ToviKeyboardSettings>("com.tovi.Keyboard", 1, 0, "Settings",
                                                   settingsProvider);
    qmlRegisterSingletonType<ToviKeyboardWayland>("com.tovi.Keyboard", 1, 0, "Wayland",
                                                  waylandProvider);

    ToviKeyboardPanel panel;

    ToviKeyboardWayland *wayland = ToviKeyboardWayland::instance();
    QObject::connect(wayland, &ToviKeyboardWayland::activationChanged,
                     &panel, &ToviKeyboardPanel::activate);
    // A text field can already be focused when the keyboard starts (after a
    // restart, say): that activation came before the connection above.
    if (wayland->isActive())
        panel.activate(true);

    qCDebug(lcKeyboard) << "Started";

    // The panel is destroyed before the application, in reverse order.
    return app.exec();
}

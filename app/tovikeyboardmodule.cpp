#include "tovikeyboardmodule.h"

#include "tovikeyboardfield.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QQmlEngine>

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

QObject *fieldProvider(QQmlEngine *, QJSEngine *)
{
    return ToviKeyboardField::instance();
}

} // namespace

void registerToviKeyboardModule()
{
    qmlRegisterSingletonType<ToviKeyboardSettings>("com.tovi.Keyboard", 1, 0, "Settings",
                                                   settingsProvider);
    qmlRegisterSingletonType<ToviKeyboardWayland>("com.tovi.Keyboard", 1, 0, "Wayland",
                                                  waylandProvider);
    qmlRegisterSingletonType<ToviKeyboardField>("com.tovi.Keyboard", 1, 0, "Field", fieldProvider);
}

#include "tovikeyboardmodule.h"

#include "tovikeyboardfield.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QQmlEngine>

namespace {

// QML and the rest of the program share one object of each. The program
// holds them for its whole life, so an engine that goes (the panel's, at
// the end, or any other) must not take them along: by default the engine
// owns, and deletes, what a singleton provider hands it.
QObject *keptByUs(QObject *instance)
{
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QObject *settingsProvider(QQmlEngine *, QJSEngine *)
{
    return keptByUs(ToviKeyboardSettings::instance());
}

QObject *waylandProvider(QQmlEngine *, QJSEngine *)
{
    return keptByUs(ToviKeyboardWayland::instance());
}

QObject *fieldProvider(QQmlEngine *, QJSEngine *)
{
    return keptByUs(ToviKeyboardField::instance());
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

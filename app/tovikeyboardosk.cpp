/*
 * Carries the keyboard's show and hide over the session bus. The constructor attaches the
 * generated adaptor and turns each activation change of the Wayland side into a PropertiesChanged
 * signal for Visible. publish() registers the object and asks for the well-known name without
 * blocking, so the answer is only logged later. SetVisible from the bus goes to
 * setShownOnRequest(), and Visible is read live from isKeyboardShown(). main() builds the object
 * first and calls publish() after it.
 */
#include "tovikeyboardosk.h"

#include "osk0_adaptor.h"
#include "tovikeyboardwayland.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKeyboard)

namespace {

const QString serviceName = QStringLiteral("sm.puri.OSK0");
const QString objectPath = QStringLiteral("/sm/puri/OSK0");
const QString interfaceName = QStringLiteral("sm.puri.OSK0");

// The bus's answers to RequestName.
constexpr uint PrimaryOwner = 1;
constexpr uint DoNotQueue = 4;

} // namespace

ToviKeyboardOsk::ToviKeyboardOsk(ToviKeyboardWayland *keyboard, QObject *parent)
    : QObject(parent)
    , keyboard(keyboard)
{
    // The adaptor becomes a child of this object, which is what ExportAdaptors in publish()
    // exports, and it is deleted along with this object.
    new OSK0Adaptor(this);
    // Each activation change is announced as Visible's new value, using the flag the signal
    // carries.
    connect(keyboard, &ToviKeyboardWayland::activationChanged, this, &ToviKeyboardOsk::visibilityChanged);
}

bool ToviKeyboardOsk::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcKeyboard) << "No session bus: the keyboard takes no requests to show there";
        return false;
    }
    // The object is registered before the name is granted, so it is already reachable under the
    // connection's unique name.
    bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    // Asked without waiting: the bus may be slow, the keyboard is not. No
    // replacement and no queue: a keyboard already serving keeps the name.
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << serviceName << DoNotQueue;
    // The watcher is a child of this object: the lambda deletes it once the answer arrives, or it
    // goes with this object if no answer came.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<uint> reply = *call;
        call->deleteLater();
        if (reply.isError())
            qCWarning(lcKeyboard).noquote() << "Cannot take the name" << serviceName << "on the session bus:"
                                            << reply.error().message();
        else if (reply.value() != PrimaryOwner)
            qCWarning(lcKeyboard).noquote() << "The name" << serviceName
                                            << "is taken on the session bus: another keyboard serves it";
        else
            qCDebug(lcKeyboard).noquote() << "Took the name" << serviceName << "on the session bus";
    });
    // True means only that the request went out; the bus may still refuse the name afterwards.
    return true;
}

bool ToviKeyboardOsk::isVisible() const
{
    // No state is cached here: each read asks the Wayland side.
    return keyboard->isKeyboardShown();
}

void ToviKeyboardOsk::SetVisible(bool visible)
{
    qCDebug(lcKeyboard) << "Session bus: SetVisible" << visible;
    // A bus request takes the same path as a signal request does in main().
    keyboard->setShownOnRequest(visible);
}

void ToviKeyboardOsk::visibilityChanged(bool visible)
{
    QDBusMessage changed = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The three arguments are the interface, the changed properties and an empty list of
    // invalidated ones.
    changed << interfaceName << QVariantMap{{QStringLiteral("Visible"), visible}} << QStringList();
    QDBusConnection::sessionBus().send(changed);
}

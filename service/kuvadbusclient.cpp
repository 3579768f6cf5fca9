#include "kuvadbusclient.h"

#include "kuva_interface.h"

#include <QDBusConnection>
#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

Q_LOGGING_CATEGORY(lcDBus, "tovi.keyboard.dbus")

namespace {

const QString serviceName = QStringLiteral("com.tovi.KUVA");
const QString nfcReaderPath = QStringLiteral("/NFCReader");
const QString nfcReaderInterfaceName = QStringLiteral("com.tovi.KUVA.NFCReader");
const QString layoutKey = QStringLiteral("locale/keyboard/layout");
const QString activeLayoutsKey = QStringLiteral("locale/keyboard/activeLayouts");
const QString nfcAutostartKey = QStringLiteral("services/nfc/kbd_emu/autostart");

const int serviceTestAttempts = 10;
const unsigned long serviceTestPauseMs = 1000;

KUVADBusClient *clientInstance = nullptr;

// The service test only asks whether a proper reply came back; the values
// themselves are not used.
template <typename Reply>
bool replyPassed(Reply reply)
{
    reply.waitForFinished();
    return reply.isFinished() && !reply.isError() && reply.isValid();
}

// The value of a reply, or `fallback` when none came: an error reply (from
// the service, or from the bus for a service that has gone) carries its
// error text as the first argument, which is no value of ours.
template <typename T>
T valueOf(QDBusPendingReply<T> reply, const T &fallback, bool *ok = nullptr)
{
    reply.waitForFinished();
    const bool answered = !reply.isError() && reply.isValid();
    if (ok)
        *ok = answered;
    return answered ? reply.value() : fallback;
}

} // namespace

KUVADBusClient::KUVADBusClient()
    : mainInterface(nullptr)
    , systemInfoInterface(nullptr)
    , nfcReaderInterface(nullptr)
{
}

KUVADBusClient::~KUVADBusClient()
{
    deleteInterfaces();
}

KUVADBusClient *KUVADBusClient::instance()
{
    // Unlocked on purpose: the first call comes from the main thread during
    // start-up, before the NFC thread exists.
    if (!clientInstance)
        clientInstance = new KUVADBusClient();
    return clientInstance;
}

bool KUVADBusClient::init()
{
    // Without the socket there is no bus to talk to; answer at once rather
    // than queue behind another thread's service test.
    if (!QFile::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
        return false;

    QMutexLocker locker(&mutex);

    if (mainInterface && nfcReaderInterface)
        return true;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCWarning(lcDBus) << "Failed to get dbus connection : " << bus.lastError();
        return false;
    }

    qCDebug(lcDBus) << "Init KUVA!";

    // A proxy is valid while the service name has an owner. All three are
    // built before giving up so that the log names every missing object.
    bool objectMissing = false;

    delete mainInterface;
    mainInterface = new ComToviKUVAInterface(serviceName, QStringLiteral("/"), bus);
    if (!mainInterface->isValid()) {
        qCWarning(lcDBus) << "Failed to get dbus object / : " << bus.lastError();
        objectMissing = true;
    }

    delete systemInfoInterface;
    systemInfoInterface = new ComToviKUVASystemInfoInterface(serviceName, QStringLiteral("/SystemInfo"), bus);
    if (!systemInfoInterface->isValid()) {
        qCWarning(lcDBus) << "Failed to get dbus object /SystemInfo : " << bus.lastError();
        objectMissing = true;
    }

    delete nfcReaderInterface;
    nfcReaderInterface = new ComToviKUVANFCReaderInterface(serviceName, nfcReaderPath, bus);
    if (!nfcReaderInterface->isValid()) {
        qCWarning(lcDBus) << "Failed to get dbus object /NFCReader : " << bus.lastError();
        objectMissing = true;
    }

    if (objectMissing) {
        deleteInterfaces();
        return false;
    }

    // The name can be owned before the service answers, so the service is
    // tested with real calls. Every attempt also asks the reader to start.
    for (int attempt = 0; attempt < serviceTestAttempts; ++attempt) {
        const bool parametersAnswer = replyPassed(mainInterface->getSystemParameter(layoutKey));
        if (!parametersAnswer)
            qCWarning(lcDBus) << "KUVA Service test failed: consider KUVA offline";

        const bool nfcReaderAnswers = replyPassed(nfcReaderInterface->start());
        if (!nfcReaderAnswers)
            qCWarning(lcDBus) << "NFC Service test failed: consider KUVA offline";

        if (parametersAnswer && nfcReaderAnswers) {
            qCDebug(lcDBus) << "Connect NFCReader notification to KUVA Client ";
            // Subscribed directly on the connection: this happens once per
            // process, as the client never leaves the connected state.
            bus.connect(serviceName, nfcReaderPath, nfcReaderInterfaceName, QStringLiteral("notifyJSON"),
                        this, SLOT(nfcReceivedNotifyJSON(QString)));
            return true;
        }

        // Still holding the lock: callers on other threads wait for the
        // outcome instead of starting a test of their own.
        QThread::msleep(serviceTestPauseMs);
    }

    deleteInterfaces();
    return false;
}

void KUVADBusClient::deleteInterfaces()
{
    delete nfcReaderInterface;
    nfcReaderInterface = nullptr;
    delete mainInterface;
    mainInterface = nullptr;
    delete systemInfoInterface;
    systemInfoInterface = nullptr;
}

void KUVADBusClient::nfcReceivedNotifyJSON(const QString &json)
{
    emit nfcNewNotification(json);
}

QString KUVADBusClient::systemInfo()
{
    QString info;
    QMutexLocker locker(&mutex);
    if (systemInfoInterface)
        info = valueOf(systemInfoInterface->infoJSON(), QString());
    return info;
}

QString KUVADBusClient::layout(bool *ok)
{
    QString value;
    if (ok)
        *ok = false;
    QMutexLocker locker(&mutex);
    if (mainInterface)
        value = valueOf(mainInterface->getSystemParameter(layoutKey), QString(), ok);
    return value;
}

int KUVADBusClient::setLayout(const QString &newLayout)
{
    // An error reply carries no status, and reading one would give 0, which
    // the caller takes as "stored". Only the service's own integer counts.
    int status = -1;
    QMutexLocker locker(&mutex);
    if (mainInterface)
        status = valueOf(mainInterface->setSystemParameter(layoutKey, newLayout), status);
    return status;
}

QString KUVADBusClient::activeLayouts(bool *ok)
{
    QString value;
    if (ok)
        *ok = false;
    QMutexLocker locker(&mutex);
    if (mainInterface)
        value = valueOf(mainInterface->getSystemParameter(activeLayoutsKey), QString(), ok);
    return value;
}

bool KUVADBusClient::nfcAutostart()
{
    QString value = QStringLiteral("false");
    {
        QMutexLocker locker(&mutex);
        if (mainInterface)
            value = valueOf(mainInterface->getSystemParameter(nfcAutostartKey), QString());
    }
    return value == QLatin1String("true");
}

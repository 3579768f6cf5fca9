#include "kuvadbusclient.h"

#include "kuva_interface.h"
#include "kuvatimings.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDBus, "tovi.keyboard.dbus")

namespace {

const QString serviceName = QStringLiteral("com.tovi.KUVA");
const QString nfcReaderPath = QStringLiteral("/NFCReader");
const QString nfcReaderInterfaceName = QStringLiteral("com.tovi.KUVA.NFCReader");
const QString layoutKey = QStringLiteral("locale/keyboard/layout");
const QString activeLayoutsKey = QStringLiteral("locale/keyboard/activeLayouts");
const QString nfcAutostartKey = QStringLiteral("services/nfc/kbd_emu/autostart");

KUVADBusClient *clientInstance = nullptr;

} // namespace

KUVADBusClient::KUVADBusClient()
    : mainInterface(nullptr)
    , systemInfoInterface(nullptr)
    , nfcReaderInterface(nullptr)
    , outageLog(lcDBus())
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
    // Without the socket there is no bus to talk to.
    if (!QFile::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
        return false;
    if (isConnected())
        return true;

    if (QThread::currentThread() == thread())
        startServiceTest();
    else
        QMetaObject::invokeMethod(this, [this] { startServiceTest(); }, Qt::QueuedConnection);
    return false;
}

bool KUVADBusClient::isConnected() const
{
    return connectedFlag.loadAcquire() != 0;
}

void KUVADBusClient::startServiceTest(bool ownerSeen)
{
    if (testRunning.loadAcquire() || isConnected())
        return;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        outageLog.report("Failed to get dbus connection : ") << bus.lastError();
        return;
    }
    if (!mainInterface)
        buildInterfaces(bus);

    qCDebug(lcDBus) << "Init KUVA!";

    // A proxy is valid while the service name has an owner; Qt follows the
    // owner from the bus daemon's signals, so this asks nobody. Every
    // missing object is named. A new owner that has just been announced is
    // not looked for: the proxies may hear of it after us.
    const QDBusError noOwner(QDBusError::ServiceUnknown,
                             QStringLiteral("The name %1 has no owner on the system bus").arg(serviceName));
    bool objectMissing = false;
    if (!ownerSeen && !mainInterface->isValid()) {
        outageLog.report("Failed to get dbus object / : ") << noOwner;
        objectMissing = true;
    }
    if (!ownerSeen && !systemInfoInterface->isValid()) {
        outageLog.report("Failed to get dbus object /SystemInfo : ") << noOwner;
        objectMissing = true;
    }
    if (!ownerSeen && !nfcReaderInterface->isValid()) {
        outageLog.report("Failed to get dbus object /NFCReader : ") << noOwner;
        objectMissing = true;
    }
    if (objectMissing) {
        interfacesUp = false;
        return;
    }

    // Set anew for each test, so that a test that changes the bound in
    // process has it applied.
    const int timeoutMs = KUVATimings::current().replyTimeoutMs;
    mainInterface->setTimeout(timeoutMs);
    systemInfoInterface->setTimeout(timeoutMs);
    nfcReaderInterface->setTimeout(timeoutMs);

    interfacesUp = true;
    testRunning.storeRelease(1);
    attempt = 0;
    runAttempt(++currentTest);
}

void KUVADBusClient::buildInterfaces(QDBusConnection &bus)
{
    // Qt asks the bus daemon who owns a well-known name the first time the
    // name is used, and waits for the answer; from then on it follows the
    // owner from the daemon's signals. That first use is this subscription,
    // the one wait on the daemon. The proxies after it find the owner in
    // Qt's cache, and are built once for the life of the process.
    //
    // The subscription follows the name to whichever process owns it; Qt
    // delivers only what the owner sends (a notification of any other
    // client is dropped), and the slot relays it only once the service
    // has passed its test.
    bus.connect(serviceName, nfcReaderPath, nfcReaderInterfaceName, QStringLiteral("notifyJSON"), this,
                SLOT(nfcReceivedNotifyJSON(QString)));

    // A restarted service is a new process that knows nothing of us: its
    // NFC reader has to be started and tested again.
    ownerWatcher = new QDBusServiceWatcher(serviceName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &KUVADBusClient::serviceOwnerChanged);

    mainInterface = new ComToviKUVAInterface(serviceName, QStringLiteral("/"), bus);
    systemInfoInterface = new ComToviKUVASystemInfoInterface(serviceName, QStringLiteral("/SystemInfo"), bus);
    nfcReaderInterface = new ComToviKUVANFCReaderInterface(serviceName, nfcReaderPath, bus);
}

void KUVADBusClient::runAttempt(quint64 test)
{
    // The name can be owned before the service answers, so the service is
    // tested with real calls: first a parameter read, then, whatever that
    // gave, a start of the NFC reader.
    ++attempt;
    // Only whether a proper reply came back counts, not its value.
    const QDBusPendingCall parameters = mainInterface->getSystemParameter(layoutKey);
    whenFinished(parameters, this, [this, test, parameters] {
        if (test != currentTest)
            return;
        const bool parametersAnswer = answered(parameters);
        if (!parametersAnswer)
            outageLog.report("KUVA Service test failed: consider KUVA offline");

        const QDBusPendingCall start = nfcReaderInterface->start();
        whenFinished(start, this, [this, test, parametersAnswer, start] {
            if (test != currentTest)
                return;
            const bool nfcReaderAnswers = answered(start);
            if (!nfcReaderAnswers)
                outageLog.report("NFC Service test failed: consider KUVA offline");
            attemptFinished(test, parametersAnswer, nfcReaderAnswers);
        });
    });
}

void KUVADBusClient::attemptFinished(quint64 test, bool parametersAnswer, bool nfcReaderAnswers)
{
    if (parametersAnswer && nfcReaderAnswers) {
        qCDebug(lcDBus) << "Connect NFCReader notification to KUVA Client ";
        nfcReaderStarted = true;
        testRunning.storeRelease(0);
        connectedFlag.storeRelease(1);
        if (outageLog.answered())
            qCInfo(lcDBus) << "KUVA Service test passed: KUVA back online";
        emit connected();
        return;
    }

    // The pause also follows the last failed attempt, before giving up.
    QTimer::singleShot(KUVATimings::current().serviceTestPauseMs, this, [this, test] {
        if (test != currentTest)
            return;
        if (attempt < KUVATimings::current().serviceTestAttempts) {
            runAttempt(test);
            return;
        }
        interfacesUp = false;
        testRunning.storeRelease(0);
        emit serviceTestFailed();
    });
}

void KUVADBusClient::serviceOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    // A service that has gone is otherwise noticed by its calls failing; one
    // that has (re)appeared is tested at once, whatever test was running.
    if (newOwner.isEmpty()) {
        if (nfcReaderStarted)
            outageLog.report("KUVA left the system bus: keeping its settings until it is back");
        return;
    }
    ++currentTest;
    connectedFlag.storeRelease(0);
    testRunning.storeRelease(0);
    startServiceTest(true);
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
    if (nfcReaderStarted)
        emit nfcNewNotification(json);
}

template <typename Reply>
Reply KUVADBusClient::notConnected() const
{
    return Reply(QDBusPendingCall::fromError(
        QDBusError(QDBusError::Disconnected, QStringLiteral("not connected to ") + serviceName)));
}

QDBusPendingReply<QString> KUVADBusClient::systemInfo()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!interfacesUp)
        return notConnected<QDBusPendingReply<QString>>();
    return systemInfoInterface->infoJSON();
}

QDBusPendingReply<QString> KUVADBusClient::layout()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!interfacesUp)
        return notConnected<QDBusPendingReply<QString>>();
    return mainInterface->getSystemParameter(layoutKey);
}

QDBusPendingReply<int> KUVADBusClient::setLayout(const QString &newLayout)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!interfacesUp)
        return notConnected<QDBusPendingReply<int>>();
    return mainInterface->setSystemParameter(layoutKey, newLayout);
}

QDBusPendingReply<QString> KUVADBusClient::activeLayouts()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!interfacesUp)
        return notConnected<QDBusPendingReply<QString>>();
    return mainInterface->getSystemParameter(activeLayoutsKey);
}

QDBusPendingReply<QString> KUVADBusClient::nfcAutostart()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!interfacesUp)
        return notConnected<QDBusPendingReply<QString>>();
    return mainInterface->getSystemParameter(nfcAutostartKey);
}

bool KUVADBusClient::answered(const QDBusPendingCall &reply)
{
    return reply.isFinished() && !reply.isError() && reply.isValid();
}

void KUVADBusClient::whenFinished(const QDBusPendingCall &call, QObject *context, std::function<void()> done)
{
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done();
                     });
}

QString KUVADBusClient::valueOf(const QDBusPendingReply<QString> &reply, const QString &fallback)
{
    // An error reply from the service carries its error text as the first
    // argument, which is no value of ours.
    return answered(reply) ? reply.argumentAt<0>() : fallback;
}

int KUVADBusClient::statusOf(const QDBusPendingReply<int> &reply)
{
    // Reading an error as 0 would claim the value was stored.
    return answered(reply) ? reply.argumentAt<0>() : -1;
}

bool KUVADBusClient::autostartEnabled(const QDBusPendingReply<QString> &reply)
{
    return valueOf(reply, QStringLiteral("false")) == QLatin1String("true");
}

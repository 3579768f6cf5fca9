#ifndef KUVADBUSCLIENT_H
#define KUVADBUSCLIENT_H

#include "kuvaoutagelog.h"

#include <QAtomicInt>
#include <QDBusPendingReply>
#include <QObject>
#include <QString>

#include <functional>

class ComToviKUVAInterface;
class ComToviKUVANFCReaderInterface;
class ComToviKUVASystemInfoInterface;
class QDBusConnection;
class QDBusServiceWatcher;

// The process's one link to the platform service com.tovi.KUVA on the system
// bus. Nothing here waits for the service: init() starts the service test and
// returns, the test runs on the main thread's event loop, and the accessors
// hand back the pending reply of the call they have just sent. A daemon that
// hangs, crawls or answers nonsense therefore never holds up the keyboard.
// Its intervals and bounds are in KUVATimings.
class KUVADBusClient : public QObject
{
    Q_OBJECT

public:
    static KUVADBusClient *instance();
    ~KUVADBusClient() override;

    // True when connected to a service that has passed the service test.
    // Otherwise it starts the test on the client's thread, unless one is
    // already running, and returns false at once. Callable from any thread.
    bool init();
    bool isConnected() const;

    // Each sends its call at once and returns its pending reply, on the
    // client's thread only. Without a connection nothing is sent and the
    // reply is an error from the start.
    QDBusPendingReply<QString> systemInfo();
    QDBusPendingReply<QString> layout();
    QDBusPendingReply<int> setLayout(const QString &newLayout);
    QDBusPendingReply<QString> activeLayouts();
    QDBusPendingReply<QString> nfcAutostart();

    // What a finished reply says: the value the service sent, or `fallback`
    // for an error (from the service, the bus, a timeout, a wrong type or no
    // connection), which carries no value of ours.
    static QString valueOf(const QDBusPendingReply<QString> &reply, const QString &fallback = QString());
    static int statusOf(const QDBusPendingReply<int> &reply);
    // NFC keyboard emulation runs for the exact text "true" only.
    static bool autostartEnabled(const QDBusPendingReply<QString> &reply);
    // A finished reply that carries the service's answer: not an error and
    // of the types asked for.
    static bool answered(const QDBusPendingCall &reply);
    // Runs `done` on `context`'s thread once `call` has ended (a reply that
    // is an error from the start is reported from the event loop).
    static void whenFinished(const QDBusPendingCall &call, QObject *context, std::function<void()> done);

signals:
    void nfcNewNotification(const QString &json);
    // The service test has passed: at start-up, or after the service came
    // back under a new owner.
    void connected();
    // All attempts of a service test failed; the client is not connected.
    void serviceTestFailed();

public slots:
    void nfcReceivedNotifyJSON(const QString &json);

private:
    KUVADBusClient();

    void startServiceTest(bool ownerSeen = false);
    void runAttempt(quint64 test);
    void attemptFinished(quint64 test, bool parametersAnswer, bool nfcReaderAnswers);
    void serviceOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void buildInterfaces(QDBusConnection &bus);
    void deleteInterfaces();
    template <typename Reply>
    Reply notConnected() const;

    ComToviKUVAInterface *mainInterface;
    ComToviKUVASystemInfoInterface *systemInfoInterface;
    ComToviKUVANFCReaderInterface *nfcReaderInterface;

    // Written on the client's thread, read from any: init() runs on the NFC
    // thread too.
    QAtomicInt connectedFlag;
    QAtomicInt testRunning;

    // The running test; a restart of the service or a teardown makes its
    // late replies count for nothing.
    quint64 currentTest = 0;
    int attempt = 0;
    QDBusServiceWatcher *ownerWatcher = nullptr;
    // The accessors reach the service: from the start of a service test
    // until it has failed in every attempt; main thread only.
    bool interfacesUp = false;
    // Tags are relayed once a service test has passed, as the service has
    // its NFC reader started only then.
    bool nfcReaderStarted = false;
    KUVAOutageLog outageLog;
};

#endif // KUVADBUSCLIENT_H

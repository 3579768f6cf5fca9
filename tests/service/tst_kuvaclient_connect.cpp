// The client's connection from a fresh process: first the ways init() fails
// (the client stays unconnected), then the service appearing, restarting and
// passing its test only in the third attempt, then what holds once connected.
// The order of the functions matters: the client is a process-wide object.

#include "busmonitor.h"
#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QScopedPointer>
#include <QTest>
#include <QThread>

namespace {

const QMap<QString, QString> seededParameters =
    KuvaParameters::layouts(QStringLiteral("it_IT"), QStringLiteral("it_IT,en_US"), true);
const QString seededInfo = KuvaParameters::systemInfo(15);

const QString parameterTest = QStringLiteral("getSystemParameter locale/keyboard/layout");
const QString nfcTest = QStringLiteral("start");
const QString connectMessage = QStringLiteral("debug Connect NFCReader notification to KUVA Client ");
const QString backMessage = QStringLiteral("info KUVA Service test passed: KUVA back online");

// Long enough to tell one pause from two on a busy machine.
const int pauseMs = 300;
// QTimer may fire a timer up to 5 % early.
const qint64 shortestPauseMs = pauseMs * 95 / 100;

template <typename Reply>
Reply finished(Reply reply)
{
    reply.waitForFinished();
    return reply;
}

} // namespace

class TestKuvaClientConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void socketMissingAnswersAtOnce();
    void unconnectedAccessorsMakeNoCall();
    void absentServiceFailsWithoutTest();
    void appearingServiceIsTestedAtOnce();
    void notificationRelayedOnce_data();
    void notificationRelayedOnce();
    void connectedInitMakesNoCall();
    void socketMissingWhileConnectedKeepsConnection();
    void returningServiceConnectsInThirdAttempt();
    void restartedServiceIsTestedAndHeardAgain();
    void notificationOfAnotherClientIsNotRelayed_data();
    void notificationOfAnotherClientIsNotRelayed();
    void daemonAskedForTheOwnerOnce();

private:
    void expectUnconnectedAccessors();

    PrivateSystemBus bus;
    BusMonitor monitor;
    StandInService standIn;
    // Installed once QtTest has installed its own handler, which it chains to.
    QScopedPointer<MessageLog> log;
    KUVADBusClient *client = nullptr;
    // Service tests passed in this process.
    int serviceTestsPassed = 0;
};

void TestKuvaClientConnect::initTestCase()
{
    KUVATimings timings;
    timings.serviceTestPauseMs = pauseMs;
    KUVATimings::set(timings);
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    // Watching from before the client's first call.
    QVERIFY(monitor.start());
    client = KUVADBusClient::instance();
    connect(client, &KUVADBusClient::connected, this, [this] { ++serviceTestsPassed; });
}

void TestKuvaClientConnect::init()
{
    log->clear();
    if (standIn.isRunning())
        standIn.takeCalls();
}

void TestKuvaClientConnect::cleanupTestCase()
{
    log.reset();
    standIn.stop();
    bus.stop();
}

void TestKuvaClientConnect::socketMissingAnswersAtOnce()
{
    QVERIFY(bus.hideSocket());
    const bool connected = client->init();
    QVERIFY(bus.restoreSocket());

    QVERIFY(!connected);
    QCOMPARE(log->messages(), QStringList());
}

void TestKuvaClientConnect::expectUnconnectedAccessors()
{
    const QList<QDBusPendingCall> replies{client->layout(), client->activeLayouts(), client->systemInfo(),
                                          client->nfcAutostart(), client->setLayout(QStringLiteral("it_IT"))};
    // Answered on the spot, with an error that reads as no value.
    for (const QDBusPendingCall &reply : replies) {
        QVERIFY(reply.isFinished());
        QVERIFY(reply.isError());
    }
    QCOMPARE(KUVADBusClient::valueOf(client->layout()), QString());
    QCOMPARE(KUVADBusClient::autostartEnabled(client->nfcAutostart()), false);
    QVERIFY(KUVADBusClient::statusOf(client->setLayout(QStringLiteral("it_IT"))) != 0);
    if (standIn.isRunning())
        QCOMPARE(standIn.takeCalls(), QStringList());
    QCOMPARE(log->messages(), QStringList());
}

void TestKuvaClientConnect::unconnectedAccessorsMakeNoCall()
{
    expectUnconnectedAccessors();
}

void TestKuvaClientConnect::absentServiceFailsWithoutTest()
{
    QVERIFY(!client->init());

    // Written before init() returns: the objects are looked up at once, and
    // the message says what is wrong.
    const QString noOwner =
        QStringLiteral(R"(QDBusError("org.freedesktop.DBus.Error.ServiceUnknown", "The name com.tovi.KUVA has no owner on the system bus"))");
    const QStringList missing{QStringLiteral("Failed to get dbus object / :  ") + noOwner,
                              QStringLiteral("Failed to get dbus object /SystemInfo :  ") + noOwner,
                              QStringLiteral("Failed to get dbus object /NFCReader :  ") + noOwner};
    QStringList expected{QStringLiteral("debug Init KUVA!")};
    for (const QString &message : missing)
        expected << QStringLiteral("warning ") + message;
    QCOMPARE(log->take(), expected);

    // No attempt follows: its calls would fail at once, with a warning.
    QSignalSpy failed(client, &KUVADBusClient::serviceTestFailed);
    QVERIFY(!failed.wait(200));
    QCOMPARE(log->messages(), QStringList());
    expectUnconnectedAccessors();

    // The panel and the NFC thread keep asking while the service is away:
    // the same texts again, at debug level, so the journal gets them once.
    QVERIFY(!client->init());
    QVERIFY(!client->init());
    expected = QStringList();
    for (int i = 0; i < 2; ++i) {
        expected << QStringLiteral("debug Init KUVA!");
        for (const QString &message : missing)
            expected << QStringLiteral("debug ") + message;
    }
    QCOMPARE(log->take(), expected);
}

// Nobody calls init(): the service coming onto the bus is enough.
void TestKuvaClientConnect::appearingServiceIsTestedAtOnce()
{
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QVERIFY(standIn.start(seededParameters, seededInfo));

    QVERIFY(connected.count() == 1 || connected.wait(5000));
    QVERIFY(client->isConnected());
    // Said once: the service had been reported missing.
    QCOMPARE(log->take(), (QStringList{QStringLiteral("debug Init KUVA!"), connectMessage, backMessage}));
    QCOMPARE(standIn.takeCalls(), (QStringList{parameterTest, nfcTest}));
    QCOMPARE(KUVADBusClient::valueOf(finished(client->layout())), QStringLiteral("it_IT"));
}

void TestKuvaClientConnect::notificationRelayedOnce_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("tag event") << QStringLiteral("{\"tag\":\"mifare\",\"event\":\"detected\",\"uid\":\"04A2B3C4\"}");
    QTest::newRow("text with blanks and non-ASCII") << QStringLiteral("{ \"uid\": \"Ä 1\" }");
    QTest::newRow("not JSON, relayed as is") << QStringLiteral("garbage, still relayed");
    QTest::newRow("empty") << QString();
}

// Earlier init() calls in this process failed; the subscription of the
// passing test must deliver each notification once, on the main thread.
void TestKuvaClientConnect::notificationRelayedOnce()
{
    QFETCH(QString, json);
    QThread *emittedOn = nullptr;
    connect(client, &KUVADBusClient::nfcNewNotification, this,
            [&emittedOn] { emittedOn = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy relayed(client, &KUVADBusClient::nfcNewNotification);

    QVERIFY(standIn.command(QStringLiteral("notify ") + json));

    // It may already have come while the command was being confirmed.
    QTRY_COMPARE(relayed.count(), 1);
    QVERIFY(!relayed.wait(100));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().first().toString(), json);
    QCOMPARE(emittedOn, QThread::currentThread());
    disconnect(client, &KUVADBusClient::nfcNewNotification, this, nullptr);
}

void TestKuvaClientConnect::connectedInitMakesNoCall()
{
    QVERIFY(client->init());
    QCOMPARE(standIn.takeCalls(), QStringList());
    QCOMPARE(log->messages(), QStringList());
}

void TestKuvaClientConnect::socketMissingWhileConnectedKeepsConnection()
{
    QVERIFY(bus.hideSocket());
    const bool connectedWithoutSocket = client->init();
    QVERIFY(bus.restoreSocket());
    QVERIFY(!connectedWithoutSocket);

    QVERIFY(client->init());
    QCOMPARE(log->messages(), QStringList());
    QCOMPARE(standIn.takeCalls(), QStringList());
    // The proxies were kept: the accessors reach the service.
    QCOMPARE(KUVADBusClient::valueOf(finished(client->layout())), QStringLiteral("it_IT"));
}

// The name goes and comes back; this time the NFC reader fails to start
// twice. Each failed attempt is followed by a pause, the passing one is not.
void TestKuvaClientConnect::returningServiceConnectsInThirdAttempt()
{
    QVERIFY(standIn.command(QStringLiteral("fail-start 2")));
    standIn.takeCalls();
    log->clear();
    QVERIFY(standIn.command(QStringLiteral("drop")));
    QSignalSpy connected(client, &KUVADBusClient::connected);

    QVERIFY(standIn.command(QStringLiteral("return")));
    QVERIFY(connected.wait(10000));

    const QString nfcFailed = QStringLiteral("NFC Service test failed: consider KUVA offline");
    // Reported once as the service went, once when the test failed, and
    // said once when it passes.
    QCOMPARE(log->messages(),
             (QStringList{QStringLiteral("warning KUVA left the system bus: keeping its settings until it is back"),
                          QStringLiteral("debug Init KUVA!"), QStringLiteral("warning ") + nfcFailed,
                          QStringLiteral("debug ") + nfcFailed, connectMessage, backMessage}));
    QCOMPARE(standIn.takeCalls(),
             (QStringList{parameterTest, nfcTest, parameterTest, nfcTest, parameterTest, nfcTest}));

    // Attempt n's message comes right after its calls; the next attempt
    // starts one pause later.
    const QList<qint64> at = log->times();
    const qint64 firstPause = at.at(3) - at.at(2);
    const qint64 secondPause = at.at(4) - at.at(3);
    QVERIFY2(firstPause >= shortestPauseMs, qPrintable(QString::number(firstPause)));
    QVERIFY2(secondPause >= shortestPauseMs, qPrintable(QString::number(secondPause)));
    // A pause after the passing attempt would put a second one in here.
    QVERIFY2(secondPause < 2 * shortestPauseMs, qPrintable(QString::number(secondPause)));
    QVERIFY(client->init());
}

// A new process under the name knows nothing of us: its reader is started
// and its notifications reach us, once each.
void TestKuvaClientConnect::restartedServiceIsTestedAndHeardAgain()
{
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QSignalSpy relayed(client, &KUVADBusClient::nfcNewNotification);
    QVERIFY(standIn.start(seededParameters, seededInfo));

    QVERIFY(connected.count() == 1 || connected.wait(5000));
    QCOMPARE(standIn.takeCalls(), (QStringList{parameterTest, nfcTest}));

    QVERIFY(standIn.command(QStringLiteral("notify {\"uid\":\"02\"}")));
    QTRY_COMPARE(relayed.count(), 1);
    QVERIFY(!relayed.wait(200));
    QCOMPARE(relayed.count(), 1);
}

void TestKuvaClientConnect::notificationOfAnotherClientIsNotRelayed_data()
{
    QTest::addColumn<bool>("toUs");

    QTest::newRow("broadcast") << false;
    QTest::newRow("sent to us alone") << true;
}

// Any client of the bus can send a signal that looks like the reader's; only
// the owner of the service name is heard.
void TestKuvaClientConnect::notificationOfAnotherClientIsNotRelayed()
{
    QFETCH(bool, toUs);
    QDBusConnection spoofer =
        QDBusConnection::connectToBus(PrivateSystemBus::address(), QStringLiteral("spoofer"));
    QVERIFY2(spoofer.isConnected(), qPrintable(spoofer.lastError().message()));
    QSignalSpy relayed(client, &KUVADBusClient::nfcNewNotification);

    QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/NFCReader"),
                                                   QStringLiteral("com.tovi.KUVA.NFCReader"),
                                                   QStringLiteral("notifyJSON"));
    if (toUs)
        fake = QDBusMessage::createTargetedSignal(QDBusConnection::systemBus().baseService(),
                                                  QStringLiteral("/NFCReader"),
                                                  QStringLiteral("com.tovi.KUVA.NFCReader"),
                                                  QStringLiteral("notifyJSON"));
    fake << QStringLiteral(R"({"tag":{"event":1,"uid":"FA4E"}})");
    QVERIFY(spoofer.send(fake));
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"0A"}})")));

    // The owner's comes through; nothing else does.
    QTRY_COMPARE(relayed.count(), 1);
    QVERIFY(!relayed.wait(100));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().first().toString(), QStringLiteral(R"({"tag":{"event":1,"uid":"0A"}})"));
    QDBusConnection::disconnectFromBus(QStringLiteral("spoofer"));
}

// Qt asks the daemon who owns a well-known name the first time it is used and
// waits for the answer (a proxy's constructor does, and a subscription); it
// follows the owner from then on. The client uses the name that way once,
// however many service tests it runs.
void TestKuvaClientConnect::daemonAskedForTheOwnerOnce()
{
    QCOMPARE(serviceTestsPassed, 3);
    QCOMPARE(monitor.callsFromUs(QStringLiteral("GetNameOwner")), QStringList{QStringLiteral("com.tovi.KUVA")});
}

QTEST_GUILESS_MAIN(TestKuvaClientConnect)
#include "tst_kuvaclient_connect.moc"

// The client's connection from a fresh process: first the ways init() fails
// (the client stays unconnected), then the service appearing, restarting and
// passing its test only in the third attempt, then what holds once connected.
// The order of the functions matters: the client is a process-wide object.

#include "kuvadbusclient.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QScopedPointer>
#include <QTest>
#include <QThread>

namespace {

const QMap<QString, QString> seededParameters{
    {QStringLiteral("locale/keyboard/layout"), QStringLiteral("it_IT")},
    {QStringLiteral("locale/keyboard/activeLayouts"), QStringLiteral("it_IT,en_US")},
    {QStringLiteral("services/nfc/kbd_emu/autostart"), QStringLiteral("true")},
};
const QString seededInfo = QStringLiteral("{\"video\":{\"inches\":15}}");

const QString parameterTest = QStringLiteral("getSystemParameter locale/keyboard/layout");
const QString nfcTest = QStringLiteral("start");
const QString connectMessage = QStringLiteral("debug Connect NFCReader notification to KUVA Client ");

// QTimer may fire a long timer up to 5 % early.
const qint64 shortestPauseMs = 950;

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

private:
    void expectUnconnectedAccessors();

    PrivateSystemBus bus;
    StandInService standIn;
    // Installed once QtTest has installed its own handler, which it chains to.
    QScopedPointer<MessageLog> log;
    KUVADBusClient *client = nullptr;
};

void TestKuvaClientConnect::initTestCase()
{
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    client = KUVADBusClient::instance();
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

    // Written before init() returns: the objects are looked up at once.
    const QStringList messages = log->take();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(0), QStringLiteral("debug Init KUVA!"));
    QVERIFY2(messages.at(1).startsWith(QLatin1String("warning Failed to get dbus object / : ")), qPrintable(messages.at(1)));
    QVERIFY2(messages.at(2).startsWith(QLatin1String("warning Failed to get dbus object /SystemInfo : ")),
             qPrintable(messages.at(2)));
    QVERIFY2(messages.at(3).startsWith(QLatin1String("warning Failed to get dbus object /NFCReader : ")),
             qPrintable(messages.at(3)));

    // No attempts follow, so no pauses and no more messages.
    QSignalSpy failed(client, &KUVADBusClient::serviceTestFailed);
    QVERIFY(!failed.wait(1500));
    QCOMPARE(log->messages(), QStringList());
    expectUnconnectedAccessors();
}

// Nobody calls init(): the service coming onto the bus is enough.
void TestKuvaClientConnect::appearingServiceIsTestedAtOnce()
{
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QVERIFY(standIn.start(seededParameters, seededInfo));

    QVERIFY(connected.count() == 1 || connected.wait(5000));
    QVERIFY(client->isConnected());
    QCOMPARE(log->take(), (QStringList{QStringLiteral("debug Init KUVA!"), connectMessage}));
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
    QVERIFY(standIn.command(QStringLiteral("drop")));
    QVERIFY(standIn.command(QStringLiteral("fail-start 2")));
    standIn.takeCalls();
    log->clear();
    QSignalSpy connected(client, &KUVADBusClient::connected);

    QVERIFY(standIn.command(QStringLiteral("return")));
    QVERIFY(connected.wait(10000));

    const QString nfcFailed = QStringLiteral("warning NFC Service test failed: consider KUVA offline");
    QCOMPARE(log->messages(),
             (QStringList{QStringLiteral("debug Init KUVA!"), nfcFailed, nfcFailed, connectMessage}));
    QCOMPARE(standIn.takeCalls(),
             (QStringList{parameterTest, nfcTest, parameterTest, nfcTest, parameterTest, nfcTest}));

    // Attempt n's warning comes right after its calls; the next attempt
    // starts one pause later.
    const QList<qint64> at = log->times();
    const qint64 firstPause = at.at(2) - at.at(1);
    const qint64 secondPause = at.at(3) - at.at(2);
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

QTEST_GUILESS_MAIN(TestKuvaClientConnect)
#include "tst_kuvaclient_connect.moc"

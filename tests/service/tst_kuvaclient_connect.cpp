// The client's connection from a fresh process: first the ways init() fails
// (the client stays unconnected), then the connection in the third attempt,
// then what holds once connected. The order of the functions matters: the
// client is a process-wide object that never disconnects.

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
    void connectsInThirdAttempt();
    void notificationRelayedOnce_data();
    void notificationRelayedOnce();
    void connectedInitMakesNoCall();
    void socketMissingWhileConnectedKeepsConnection();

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
    QVERIFY(standIn.start(seededParameters, seededInfo));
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

// With the service up and willing, only the missing socket file can make
// init() fail here.
void TestKuvaClientConnect::socketMissingAnswersAtOnce()
{
    QVERIFY(bus.hideSocket());
    const bool connected = client->init();
    QVERIFY(bus.restoreSocket());

    QVERIFY(!connected);
    QCOMPARE(log->messages(), QStringList());
    QCOMPARE(standIn.takeCalls(), QStringList());
}

void TestKuvaClientConnect::expectUnconnectedAccessors()
{
    QCOMPARE(client->layout(), QString());
    QCOMPARE(client->activeLayouts(), QString());
    QCOMPARE(client->systemInfo(), QString());
    QCOMPARE(client->nfcAutostart(), false);
    QVERIFY(client->setLayout(QStringLiteral("it_IT")) != 0);
    QCOMPARE(standIn.takeCalls(), QStringList());
    QCOMPARE(log->messages(), QStringList());
}

void TestKuvaClientConnect::unconnectedAccessorsMakeNoCall()
{
    expectUnconnectedAccessors();
}

void TestKuvaClientConnect::absentServiceFailsWithoutTest()
{
    standIn.stop();

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!client->init());
    // No pause: a pause is 1000 ms, the three owner look-ups take a few.
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));

    const QStringList messages = log->take();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(0), QStringLiteral("debug Init KUVA!"));
    QVERIFY2(messages.at(1).startsWith(QLatin1String("warning Failed to get dbus object / : ")), qPrintable(messages.at(1)));
    QVERIFY2(messages.at(2).startsWith(QLatin1String("warning Failed to get dbus object /SystemInfo : ")),
             qPrintable(messages.at(2)));
    QVERIFY2(messages.at(3).startsWith(QLatin1String("warning Failed to get dbus object /NFCReader : ")),
             qPrintable(messages.at(3)));

    // Proxies left behind would now reach the returning service.
    QVERIFY(standIn.start(seededParameters, seededInfo));
    expectUnconnectedAccessors();
}

void TestKuvaClientConnect::connectsInThirdAttempt()
{
    QVERIFY(standIn.command(QStringLiteral("fail-start 2")));

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(client->init());
    QVERIFY2(elapsed.elapsed() >= 1950, qPrintable(QString::number(elapsed.elapsed())));

    const QString nfcFailed = QStringLiteral("warning NFC Service test failed: consider KUVA offline");
    QCOMPARE(log->take(), (QStringList{QStringLiteral("debug Init KUVA!"), nfcFailed, nfcFailed,
                                      QStringLiteral("debug Connect NFCReader notification to KUVA Client ")}));
    const QString parameterTest = QStringLiteral("getSystemParameter locale/keyboard/layout");
    const QString nfcTest = QStringLiteral("start");
    QCOMPARE(standIn.takeCalls(),
             (QStringList{parameterTest, nfcTest, parameterTest, nfcTest, parameterTest, nfcTest}));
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
// passing one must deliver each notification once, on the main thread.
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
    QCOMPARE(client->layout(), QStringLiteral("it_IT"));
}

QTEST_GUILESS_MAIN(TestKuvaClientConnect)
#include "tst_kuvaclient_connect.moc"

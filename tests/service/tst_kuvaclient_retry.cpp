// A service that owns its name but fails the service test in every one of
// the ten attempts: init() gives up after the tenth pause and leaves the
// client unconnected, so it can connect once the service works.

#include "kuvadbusclient.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QScopedPointer>
#include <QTest>

namespace {

const QString parameterFailed = QStringLiteral("warning KUVA Service test failed: consider KUVA offline");
const QString nfcFailed = QStringLiteral("warning NFC Service test failed: consider KUVA offline");

} // namespace

class TestKuvaClientRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void failingServiceTestGivesUp_data();
    void failingServiceTestGivesUp();
    void connectsOnceTheServiceWorks();

private:
    PrivateSystemBus bus;
    StandInService standIn;
    // Installed once QtTest has installed its own handler, which it chains to.
    QScopedPointer<MessageLog> log;
};

void TestKuvaClientRetry::initTestCase()
{
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{QStringLiteral("locale/keyboard/layout"), QStringLiteral("it_IT")}}));
}

void TestKuvaClientRetry::init()
{
    standIn.takeCalls();
    log->clear();
}

void TestKuvaClientRetry::cleanup()
{
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(standIn.command(QStringLiteral("fail-start never")));
}

void TestKuvaClientRetry::cleanupTestCase()
{
    log.reset();
    standIn.stop();
    bus.stop();
}

void TestKuvaClientRetry::failingServiceTestGivesUp_data()
{
    QTest::addColumn<QString>("misbehaviour");
    QTest::addColumn<QString>("warning");

    QTest::newRow("NFC reader start fails") << QStringLiteral("fail-start always") << nfcFailed;
    // The NFC test passes in the same attempts; the attempts still fail.
    QTest::newRow("parameter reply of the wrong type") << QStringLiteral("mode getSystemParameter wrongtype")
                                                       << parameterFailed;
}

void TestKuvaClientRetry::failingServiceTestGivesUp()
{
    QFETCH(QString, misbehaviour);
    QFETCH(QString, warning);
    QVERIFY(standIn.command(misbehaviour));

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!KUVADBusClient::instance()->init());
    // Ten pauses of 1000 ms; the exact spacing is not ours to assert.
    QVERIFY2(elapsed.elapsed() >= 9000, qPrintable(QString::number(elapsed.elapsed())));

    QStringList expected{QStringLiteral("debug Init KUVA!")};
    for (int attempt = 0; attempt < 10; ++attempt)
        expected << warning;
    QCOMPARE(log->take(), expected);

    // Both tests run in every attempt, whatever the first gave.
    QStringList attempts;
    for (int attempt = 0; attempt < 10; ++attempt)
        attempts << QStringLiteral("getSystemParameter locale/keyboard/layout") << QStringLiteral("start");
    QCOMPARE(standIn.takeCalls(), attempts);

    // Torn down: the accessors do not reach the service.
    QCOMPARE(KUVADBusClient::instance()->layout(), QString());
    QCOMPARE(standIn.takeCalls(), QStringList());
}

void TestKuvaClientRetry::connectsOnceTheServiceWorks()
{
    KUVADBusClient *client = KUVADBusClient::instance();
    QSignalSpy relayed(client, &KUVADBusClient::nfcNewNotification);

    QVERIFY(client->init());
    QCOMPARE(client->layout(), QStringLiteral("it_IT"));

    QVERIFY(standIn.command(QStringLiteral("notify {\"uid\":\"01\"}")));
    // It may already have come while the command was being confirmed.
    QTRY_COMPARE(relayed.count(), 1);
    QVERIFY(!relayed.wait(100));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().first().toString(), QStringLiteral("{\"uid\":\"01\"}"));
}

QTEST_GUILESS_MAIN(TestKuvaClientRetry)
#include "tst_kuvaclient_retry.moc"

// A service that owns its name but fails the service test in every one of
// the ten attempts: the test gives up after the tenth pause and leaves the
// client unconnected, so it can connect once the service works.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QSignalSpy>
#include <QScopedPointer>
#include <QTest>

namespace {

const QString parameterFailed = QStringLiteral("KUVA Service test failed: consider KUVA offline");
const QString nfcFailed = QStringLiteral("NFC Service test failed: consider KUVA offline");

// The shipped number of attempts, with shorter pauses.
const int attempts = KUVATimings().serviceTestAttempts;
const int pauseMs = 100;
// QTimer may fire a timer up to 5 % early.
const qint64 shortestPauseMs = pauseMs * 95 / 100;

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
    KUVATimings timings;
    timings.serviceTestPauseMs = pauseMs;
    KUVATimings::set(timings);
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{KuvaParameters::layoutKey, QStringLiteral("it_IT")}}));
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
    KUVADBusClient *client = KUVADBusClient::instance();
    QSignalSpy failed(client, &KUVADBusClient::serviceTestFailed);
    qint64 gaveUpAt = -1;
    connect(client, &KUVADBusClient::serviceTestFailed, this, [&] { gaveUpAt = log->now(); });

    QVERIFY(!client->init());
    QVERIFY(failed.wait(attempts * (pauseMs + 1000)));
    disconnect(client, &KUVADBusClient::serviceTestFailed, this, nullptr);

    // Each attempt says it failed; the journal gets it once.
    QStringList expected{QStringLiteral("debug Init KUVA!"), QStringLiteral("warning ") + warning};
    for (int attempt = 1; attempt < attempts; ++attempt)
        expected << QStringLiteral("debug ") + warning;
    QCOMPARE(log->messages(), expected);

    // A pause after each failed attempt, the last included: the message of
    // attempt n comes right after its calls, a pause before attempt n + 1.
    QList<qint64> at = log->times().mid(1);
    at << gaveUpAt;
    for (int pause = 0; pause < attempts; ++pause) {
        const qint64 length = at.at(pause + 1) - at.at(pause);
        QVERIFY2(length >= shortestPauseMs, qPrintable(QStringLiteral("pause %1: %2 ms").arg(pause + 1).arg(length)));
    }

    // Both tests run in every attempt, whatever the first gave.
    QStringList calls;
    for (int attempt = 0; attempt < attempts; ++attempt)
        calls << QStringLiteral("getSystemParameter locale/keyboard/layout") << QStringLiteral("start");
    QCOMPARE(standIn.takeCalls(), calls);

    // Torn down: the accessors do not reach the service.
    QVERIFY(!client->isConnected());
    QVERIFY(client->layout().isError());
    QCOMPARE(standIn.takeCalls(), QStringList());
}

void TestKuvaClientRetry::connectsOnceTheServiceWorks()
{
    KUVADBusClient *client = KUVADBusClient::instance();
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QSignalSpy relayed(client, &KUVADBusClient::nfcNewNotification);

    QVERIFY(!client->init());
    QVERIFY(connected.wait(5000));
    QVERIFY(client->init());
    QDBusPendingReply<QString> layout = client->layout();
    layout.waitForFinished();
    QCOMPARE(KUVADBusClient::valueOf(layout), QStringLiteral("it_IT"));

    QVERIFY(standIn.command(QStringLiteral("notify {\"uid\":\"01\"}")));
    // It may already have come while the command was being confirmed.
    QTRY_COMPARE(relayed.count(), 1);
    QVERIFY(!relayed.wait(100));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().first().toString(), QStringLiteral("{\"uid\":\"01\"}"));
}

QTEST_GUILESS_MAIN(TestKuvaClientRetry)
#include "tst_kuvaclient_retry.moc"

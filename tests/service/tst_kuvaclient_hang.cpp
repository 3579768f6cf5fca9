// A service that owns its name but never answers. The bus used here ends
// each wait after 250 ms, before the keyboard's own bound does: the bus's
// "no reply" counts as a failure like any other. Nobody waits meanwhile.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QElapsedTimer>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fewer attempts than the keyboard makes, each waiting out two of the bus's
// timeouts, with short pauses.
const int attempts = 4;
const int pauseMs = 50;

} // namespace

class TestKuvaClientHang : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unansweredServiceTestFails();
    void unansweredLayoutWriteFails();

private:
    PrivateSystemBus bus;
    StandInService standIn;
    // Installed once QtTest has installed its own handler, which it chains to.
    QScopedPointer<MessageLog> log;
};

void TestKuvaClientHang::initTestCase()
{
    KUVATimings timings;
    timings.serviceTestAttempts = attempts;
    timings.serviceTestPauseMs = pauseMs;
    KUVATimings::set(timings);
    QVERIFY(timings.replyTimeoutMs > 1000);
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(PrivateSystemBus::Config::ShortReplyTimeout), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{KuvaParameters::layoutKey, QStringLiteral("it_IT")}}));
}

void TestKuvaClientHang::cleanupTestCase()
{
    log.reset();
    standIn.stop();
    bus.stop();
}

void TestKuvaClientHang::unansweredServiceTestFails()
{
    KUVADBusClient *client = KUVADBusClient::instance();
    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    log->clear();
    QSignalSpy failed(client, &KUVADBusClient::serviceTestFailed);

    // The caller is never held: once the test runs, init() only says so.
    QElapsedTimer returned;
    returned.start();
    QVERIFY(!client->init());
    QVERIFY(!client->init());
    // Long before any timeout could have ended a wait.
    QVERIFY2(returned.elapsed() < 200, qPrintable(QString::number(returned.elapsed())));

    QVERIFY(failed.wait(attempts * 5000));
    QStringList expected{QStringLiteral("debug Init KUVA!"),
                         QStringLiteral("warning KUVA Service test failed: consider KUVA offline"),
                         QStringLiteral("warning NFC Service test failed: consider KUVA offline")};
    for (int attempt = 1; attempt < attempts; ++attempt) {
        expected << QStringLiteral("debug KUVA Service test failed: consider KUVA offline")
                 << QStringLiteral("debug NFC Service test failed: consider KUVA offline");
    }
    QCOMPARE(log->take(), expected);
    QCOMPARE(standIn.takeCalls(QStringLiteral("start")).size(), attempts);
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")).size(), attempts);

    // Nothing is left half-built: a service that answers again connects.
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(!client->init());
    QVERIFY(connected.wait(5000));
    QDBusPendingReply<QString> layout = client->layout();
    layout.waitForFinished();
    QCOMPARE(KUVADBusClient::valueOf(layout), QStringLiteral("it_IT"));
}

// A write that times out has no status; it must not read as stored.
void TestKuvaClientHang::unansweredLayoutWriteFails()
{
    KUVADBusClient *client = KUVADBusClient::instance();
    QVERIFY(client->init());
    QVERIFY(standIn.command(QStringLiteral("mode setSystemParameter hang")));
    standIn.takeCalls();

    QDBusPendingReply<int> written = client->setLayout(QStringLiteral("de_DE"));
    QVERIFY(!written.isFinished());
    written.waitForFinished();
    QVERIFY(KUVADBusClient::statusOf(written) != 0);
    QCOMPARE(standIn.takeCalls(QStringLiteral("setSystemParameter")),
             QStringList{KuvaParameters::layoutKey + QStringLiteral(" de_DE")});
}

QTEST_GUILESS_MAIN(TestKuvaClientHang)
#include "tst_kuvaclient_hang.moc"

// A service that owns its name but never answers. The bus used here ends
// each wait after 1000 ms (the keyboard itself keeps Qt's default timeout),
// so the ten attempts of the service test finish in about half a minute.

#include "kuvadbusclient.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QScopedPointer>
#include <QTest>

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
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(PrivateSystemBus::Config::ShortReplyTimeout), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{QStringLiteral("locale/keyboard/layout"), QStringLiteral("it_IT")}}));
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

    QVERIFY(!client->init());

    QStringList expected{QStringLiteral("debug Init KUVA!")};
    for (int attempt = 0; attempt < 10; ++attempt) {
        expected << QStringLiteral("warning KUVA Service test failed: consider KUVA offline")
                 << QStringLiteral("warning NFC Service test failed: consider KUVA offline");
    }
    QCOMPARE(log->take(), expected);
    QCOMPARE(standIn.takeCalls(QStringLiteral("start")).size(), 10);
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")).size(), 10);

    // Nothing is left half-built: a service that answers again connects.
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(client->init());
    QCOMPARE(client->layout(), QStringLiteral("it_IT"));
}

// A write that times out has no status; it must not read as stored.
void TestKuvaClientHang::unansweredLayoutWriteFails()
{
    KUVADBusClient *client = KUVADBusClient::instance();
    QVERIFY(client->init());
    QVERIFY(standIn.command(QStringLiteral("mode setSystemParameter hang")));
    standIn.takeCalls();

    QVERIFY(client->setLayout(QStringLiteral("de_DE")) != 0);
    QCOMPARE(standIn.takeCalls(QStringLiteral("setSystemParameter")),
             QStringList{QStringLiteral("locale/keyboard/layout de_DE")});
}

QTEST_GUILESS_MAIN(TestKuvaClientHang)
#include "tst_kuvaclient_hang.moc"

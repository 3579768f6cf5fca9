// Replies the platform service should not send: an error, a value of the
// wrong type, and (for a service that has left the bus) the bus's own error.
// Every accessor falls back to its default and the settings report a failed
// write, whatever text or value the bad reply carries.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardsettings.h"

#include <QSignalSpy>
#include <QTest>

using namespace KuvaParameters;

namespace {

template <typename Reply>
Reply finished(Reply reply)
{
    reply.waitForFinished();
    return reply;
}

// Starts a read and waits for its end; what it gave, or false.
bool read(ToviKeyboardSettings &settings, bool *fresh)
{
    QSignalSpy finished(&settings, &ToviKeyboardSettings::readFinished);
    settings.update();
    if (!finished.wait(10000))
        return false;
    *fresh = finished.first().first().toBool();
    return true;
}

} // namespace

class TestFaultsReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void accessorsFallBackToDefaults_data();
    void accessorsFallBackToDefaults();
    void settingsReportFailure_data();
    void settingsReportFailure();
    void settingsKeepLayoutsWhenServiceStopsAnswering_data();
    void settingsKeepLayoutsWhenServiceStopsAnswering();

private:
    void returnService();

    PrivateSystemBus bus;
    StandInService standIn;
    KUVADBusClient *client = nullptr;
    bool dropped = false;
};

void TestFaultsReplies::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    // Values that a read must not fall back to by accident, and a stored
    // "true" for the emulation switch that a bad reply must not report.
    QVERIFY(standIn.start(layouts(QStringLiteral("it_IT"), QStringLiteral("it_IT,de_DE"), true), systemInfo(15)));
    QVERIFY(standIn.connectClient());
    client = KUVADBusClient::instance();
}

void TestFaultsReplies::cleanup()
{
    // A failed row must not leave the service away for the next one.
    if (dropped)
        returnService();
    dropped = false;
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
}

void TestFaultsReplies::returnService()
{
    // Back under the name: the client tests it again before it counts.
    QSignalSpy connected(client, &KUVADBusClient::connected);
    QVERIFY(standIn.command(QStringLiteral("return")));
    QVERIFY(connected.count() > 0 || connected.wait(5000));
}

void TestFaultsReplies::cleanupTestCase()
{
    standIn.stop();
    bus.stop();
}

void TestFaultsReplies::accessorsFallBackToDefaults_data()
{
    QTest::addColumn<QString>("behaviour"); // a stand-in command, or "drop"

    QTest::newRow("error reply") << QStringLiteral("mode * error");
    QTest::newRow("reply of the wrong type") << QStringLiteral("mode * wrongtype");
    // The bus answers for a name without owner: an error with a text.
    QTest::newRow("service gone") << QStringLiteral("drop");
}

void TestFaultsReplies::accessorsFallBackToDefaults()
{
    QFETCH(QString, behaviour);
    QVERIFY(standIn.command(behaviour));
    dropped = behaviour == QLatin1String("drop");

    // An error reply carries a text; it is no parameter value.
    QCOMPARE(KUVADBusClient::valueOf(finished(client->layout())), QString());
    QCOMPARE(KUVADBusClient::valueOf(finished(client->activeLayouts())), QString());
    QCOMPARE(KUVADBusClient::valueOf(finished(client->systemInfo())), QString());
    QCOMPARE(KUVADBusClient::autostartEnabled(finished(client->nfcAutostart())), false);
    QVERIFY(KUVADBusClient::statusOf(finished(client->setLayout(QStringLiteral("de_DE")))) != 0);

    if (dropped)
        returnService();
    dropped = false;
    // The same client reads the real values again.
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QCOMPARE(KUVADBusClient::valueOf(finished(client->layout())), QStringLiteral("it_IT"));
    QCOMPARE(KUVADBusClient::autostartEnabled(finished(client->nfcAutostart())), true);
}

void TestFaultsReplies::settingsReportFailure_data()
{
    accessorsFallBackToDefaults_data();
}

void TestFaultsReplies::settingsReportFailure()
{
    QFETCH(QString, behaviour);
    ToviKeyboardSettings settings;
    QVERIFY(standIn.command(behaviour));
    dropped = behaviour == QLatin1String("drop");

    // No fresh settings: what the keyboard had stays, no error text becomes
    // a locale, and no size is taken from it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to read the layouts: keeping"));
    bool fresh = true;
    QVERIFY(read(settings, &fresh));
    QCOMPARE(fresh, false);
    QCOMPARE(settings.locale(), QStringLiteral("en_US"));
    QCOMPARE(settings.activeLocales(), QStringList{"en_US"});
    QCOMPARE(settings.largeDisplay(), false);

    // Sent; the refusal shows when the answer comes (before the answers to
    // a later read, whose failure the journal has already had).
    QTest::ignoreMessage(QtWarningMsg, "Failed to set layout");
    QCOMPARE(settings.updateLocale(QStringLiteral("de_DE")), true);
    QVERIFY(read(settings, &fresh));
    QCOMPARE(fresh, false);
}

void TestFaultsReplies::settingsKeepLayoutsWhenServiceStopsAnswering_data()
{
    accessorsFallBackToDefaults_data();
}

void TestFaultsReplies::settingsKeepLayoutsWhenServiceStopsAnswering()
{
    QFETCH(QString, behaviour);
    ToviKeyboardSettings settings;
    bool fresh = false;
    QVERIFY(read(settings, &fresh));
    QVERIFY(fresh);
    QCOMPARE(settings.locale(), QStringLiteral("it_IT"));
    QVERIFY(settings.largeDisplay());

    // The keyboard is past its first update: the size is known, only the
    // layouts are read on each show.
    QVERIFY(standIn.command(behaviour));
    dropped = behaviour == QLatin1String("drop");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to read the layouts: keeping"));
    QVERIFY(read(settings, &fresh));
    QCOMPARE(fresh, false);
    QCOMPARE(settings.locale(), QStringLiteral("it_IT"));
    QCOMPARE(settings.activeLocales(), QStringList({"it_IT", "de_DE"}));
    QVERIFY(settings.largeDisplay());
}

QTEST_GUILESS_MAIN(TestFaultsReplies)
#include "tst_faults_replies.moc"

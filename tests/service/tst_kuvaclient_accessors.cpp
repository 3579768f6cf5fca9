// The parameter and information accessors of a connected client: what is
// sent, and how each reply (value, status, error, wrong type) comes back.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QSignalSpy>
#include <QTest>

using namespace KuvaParameters;

namespace {

// The accessors never wait; the tests do, for the reply they look at.
template <typename Reply>
Reply finished(Reply reply)
{
    reply.waitForFinished();
    return reply;
}

} // namespace

class TestKuvaClientAccessors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void nfcAutostartOnlyForTrue_data();
    void nfcAutostartOnlyForTrue();
    void parameterReadUnchanged_data();
    void parameterReadUnchanged();
    void systemInfoUnchanged_data();
    void systemInfoUnchanged();
    void setLayoutSendsKeyAndValue_data();
    void setLayoutSendsKeyAndValue();

private:
    PrivateSystemBus bus;
    StandInService standIn;
    KUVADBusClient *client = nullptr;
};

void TestKuvaClientAccessors::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start());
    QVERIFY(standIn.connectClient());
    client = KUVADBusClient::instance();
}

void TestKuvaClientAccessors::init()
{
    // Discards calls recorded so far, so each takeCalls() comparison below sees only the calls its
    // own test made.
    standIn.takeCalls();
}

void TestKuvaClientAccessors::cleanup()
{
    // Rows switch getSystemParameter or setSystemParameter to error or wrongtype replies, or to a
    // refusal status like 3; both commands undo that for whatever runs next.
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(standIn.command(QStringLiteral("result setSystemParameter 0")));
}

void TestKuvaClientAccessors::cleanupTestCase()
{
    // Stopped in the reverse order of initTestCase(), service before bus.
    standIn.stop();
    bus.stop();
}

void TestKuvaClientAccessors::nfcAutostartOnlyForTrue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("enabled");

    // Only the exact lowercase text counts: "True", " true", "1" and "yes" all read as disabled.
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("capital letter") << QStringLiteral("True") << false;
    QTest::newRow("leading blank") << QStringLiteral(" true") << false;
    QTest::newRow("digit one") << QStringLiteral("1") << false;
    QTest::newRow("yes") << QStringLiteral("yes") << false;
    QTest::newRow("false") << QStringLiteral("false") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestKuvaClientAccessors::nfcAutostartOnlyForTrue()
{
    QFETCH(QString, stored);
    QFETCH(bool, enabled);
    // For the empty row this sends "set <key> " with nothing after the blank, so the stored value
    // is empty.
    QVERIFY(standIn.command(QStringLiteral("set %1 %2").arg(autostartKey, stored)));

    QCOMPARE(KUVADBusClient::autostartEnabled(finished(client->nfcAutostart())), enabled);
    // Exactly one read, of that key; takeCalls() also clears the record.
    QCOMPARE(standIn.takeCalls(), QStringList{QStringLiteral("getSystemParameter ") + autostartKey});
}

void TestKuvaClientAccessors::parameterReadUnchanged_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");

    QTest::newRow("layout") << layoutKey << QStringLiteral("it_IT") << QStringLiteral("normal")
                            << QStringLiteral("it_IT");
    QTest::newRow("empty layout") << layoutKey << QString() << QStringLiteral("normal") << QString();
    // Empty items and blanks come back as stored: the accessor neither splits, trims nor drops
    // anything.
    QTest::newRow("active layouts with empty items")
        << activeLayoutsKey << QStringLiteral(",it_IT,,en_US,") << QStringLiteral("normal")
        << QStringLiteral(",it_IT,,en_US,");
    QTest::newRow("active layouts with blanks")
        << activeLayoutsKey << QStringLiteral("it_IT, en_US ") << QStringLiteral("normal")
        << QStringLiteral("it_IT, en_US ");
    // An integer where a string belongs makes the reply an error raised in
    // this process, which carries no value.
    QTest::newRow("layout reply of the wrong type") << layoutKey << QStringLiteral("it_IT")
                                                    << QStringLiteral("wrongtype") << QString();
    QTest::newRow("active layouts reply of the wrong type")
        << activeLayoutsKey << QStringLiteral("it_IT") << QStringLiteral("wrongtype") << QString();
}

void TestKuvaClientAccessors::parameterReadUnchanged()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QVERIFY(standIn.command(QStringLiteral("set %1 %2").arg(key, stored)));
    // Only getSystemParameter replies change; "wrongtype" rows expect an empty value.
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter ") + mode));

    // Rows with layoutKey go through layout(), all others through activeLayouts(), both read with
    // the same valueOf().
    const QString value = KUVADBusClient::valueOf(finished(key == layoutKey ? client->layout()
                                                                            : client->activeLayouts()));

    QCOMPARE(value, expected);
    QCOMPARE(standIn.takeCalls(), QStringList{QStringLiteral("getSystemParameter ") + key});
}

void TestKuvaClientAccessors::systemInfoUnchanged_data()
{
    QTest::addColumn<QString>("info");

    // The info text is passed back verbatim: blanks are kept, and neither invalid JSON nor an
    // empty string is rejected.
    QTest::newRow("JSON object with blanks") << QStringLiteral("{ \"video\": { \"inches\": 15 } }");
    QTest::newRow("not JSON") << QStringLiteral("no JSON here");
    QTest::newRow("empty") << QString();
}

void TestKuvaClientAccessors::systemInfoUnchanged()
{
    QFETCH(QString, info);
    QVERIFY(standIn.command(QStringLiteral("info ") + info));

    QCOMPARE(KUVADBusClient::valueOf(finished(client->systemInfo())), info);
    // The client asks with infoJSON, once per systemInfo() call.
    QCOMPARE(standIn.takeCalls(), QStringList{QStringLiteral("infoJSON")});
}

void TestKuvaClientAccessors::setLayoutSendsKeyAndValue_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("expected"); // -1: any non-zero value

    QTest::newRow("stored") << QStringLiteral("result setSystemParameter 0") << 0;
    QTest::newRow("refused with a status") << QStringLiteral("result setSystemParameter 3") << 3;
    // Neither carries a status; reading one as 0 would claim success.
    QTest::newRow("error reply") << QStringLiteral("mode setSystemParameter error") << -1;
    QTest::newRow("reply of the wrong type") << QStringLiteral("mode setSystemParameter wrongtype") << -1;
}

void TestKuvaClientAccessors::setLayoutSendsKeyAndValue()
{
    QFETCH(QString, behaviour);
    QFETCH(int, expected);
    QVERIFY(standIn.command(behaviour));

    const int status = KUVADBusClient::statusOf(finished(client->setLayout(QStringLiteral("it_IT"))));

    // For those rows only non-zero is required; the failure message shows the status actually
    // read.
    if (expected == -1)
        QVERIFY2(status != 0, qPrintable(QString::number(status)));
    else
        QCOMPARE(status, expected);
    // The request is sent the same way whatever the reply: the key and the value, separated by a
    // blank.
    QCOMPARE(standIn.takeCalls(), QStringList{QStringLiteral("setSystemParameter locale/keyboard/layout it_IT")});
}

// Runs with a QCoreApplication; no GUI is needed for bus calls.
QTEST_GUILESS_MAIN(TestKuvaClientAccessors)
#include "tst_kuvaclient_accessors.moc"

// NFC keyboard emulation: which notifications of the platform service turn
// into text, when the emulation setting is read, and what reaches the log.

#include "kuvadbusclient.h"
#include "messagelog.h"
#include "nfcthread.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QString autostartKey = QStringLiteral("services/nfc/kbd_emu/autostart");
const QString secretUid = QStringLiteral("04A1B2C3D4");
} // namespace

class TestNfcThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void notification_data();
    void notification();
    void emptyNotificationIsOnlyLogged();
    void tagIdsStayOutOfTheLog();
    void tagsKeepTheirOrder();
    void tagBelongsToTheFieldOfItsRead();
    void unansweredSettingHoldsNothingUp();
    void threadRelaysBusNotifications();

private:
    PrivateSystemBus bus;
    StandInService standIn;
    std::unique_ptr<MessageLog> log;
};

void TestNfcThread::initTestCase()
{
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.wayland.nfc")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{autostartKey, QStringLiteral("true")}}));
    QSignalSpy connected(KUVADBusClient::instance(), &KUVADBusClient::connected);
    QVERIFY(!KUVADBusClient::instance()->init());
    QVERIFY(connected.wait(5000));
}

void TestNfcThread::init()
{
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(standIn.command(QStringLiteral("set ") + autostartKey + QStringLiteral(" true")));
    standIn.takeCalls();
    log->clear();
}

void TestNfcThread::cleanupTestCase()
{
    standIn.stop();
    bus.stop();
}

void TestNfcThread::notification_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("autostart");
    // Null: nothing is emitted. Otherwise the text emitted.
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<bool>("settingRead");

    const QString none;
    QTest::newRow("tag read, emulation on")
        << R"({"tag":{"event":1,"uid":"04A1B2"}})" << "true" << "04A1B2" << true;
    QTest::newRow("tag read, emulation off")
        << R"({"tag":{"event":1,"uid":"04A1B2"}})" << "false" << none << true;
    QTest::newRow("emulation setting not exactly true")
        << R"({"tag":{"event":1,"uid":"04A1B2"}})" << "True" << none << true;
    QTest::newRow("event 1.0 counts as 1")
        << R"({"tag":{"event":1.0,"uid":"04A1B2"}})" << "true" << "04A1B2" << true;
    QTest::newRow("event 0")
        << R"({"tag":{"event":0,"uid":"04A1B2"}})" << "true" << none << false;
    QTest::newRow("event 2")
        << R"({"tag":{"event":2,"uid":"04A1B2"}})" << "true" << none << false;
    QTest::newRow("event 1.5")
        << R"({"tag":{"event":1.5,"uid":"04A1B2"}})" << "true" << none << false;
    QTest::newRow("event as a string")
        << R"({"tag":{"event":"1","uid":"04A1B2"}})" << "true" << none << false;
    QTest::newRow("event missing")
        << R"({"tag":{"uid":"04A1B2"}})" << "true" << none << false;
    QTest::newRow("uid missing")
        << R"({"tag":{"event":1}})" << "true" << none << false;
    QTest::newRow("uid as a number gives empty text")
        << R"({"tag":{"event":1,"uid":42}})" << "true" << "" << true;
    QTest::newRow("uid with other members")
        << R"({"reader":"front","tag":{"type":"mifare","event":1,"uid":"A1"}})" << "true"
        << "A1" << true;
    QTest::newRow("tag not an object")
        << R"({"tag":"04A1B2","event":1,"uid":"04A1B2"})" << "true" << none << false;
    QTest::newRow("event and uid at the top level")
        << R"({"event":1,"uid":"04A1B2"})" << "true" << none << false;
    QTest::newRow("top level is an array")
        << R"([{"tag":{"event":1,"uid":"04A1B2"}}])" << "true" << none << false;
    QTest::newRow("not json") << "tag: 04A1B2" << "true" << none << false;
    QTest::newRow("truncated json")
        << R"({"tag":{"event":1,"uid":"04A1)" << "true" << none << false;
    QTest::newRow("non-ascii uid")
        << R"({"tag":{"event":1,"uid":"Zé€"}})" << "true" << "Zé€" << true;
}

void TestNfcThread::notification()
{
    QFETCH(QString, json);
    QFETCH(QString, autostart);
    QFETCH(QString, emitted);
    QFETCH(bool, settingRead);
    QVERIFY(standIn.command(QStringLiteral("set ") + autostartKey + QLatin1Char(' ') + autostart));
    standIn.takeCalls();

    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    relay.nfcJSONNotification(json);

    // Nothing is emitted before the setting has been read.
    QCOMPARE(available.count(), 0);
    if (emitted.isNull()) {
        QVERIFY(!available.wait(300));
    } else {
        QVERIFY(available.wait(5000));
        QCOMPARE(available.count(), 1);
        QCOMPARE(available.at(0).at(0).toString(), emitted);
    }
    // The setting is read anew for every qualifying notification, and only
    // for those.
    const QStringList reads = standIn.takeCalls(QStringLiteral("getSystemParameter"));
    QCOMPARE(reads, settingRead ? QStringList{autostartKey} : QStringList{});
}

void TestNfcThread::emptyNotificationIsOnlyLogged()
{
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    relay.nfcJSONNotification(QString());
    QCOMPARE(available.count(), 0);
    QCOMPARE(standIn.takeCalls(), QStringList());
    QCOMPARE(log->take(), QStringList({"debug nfc string notification  \"<0 characters>\""}));
}

void TestNfcThread::tagIdsStayOutOfTheLog()
{
    // Badge ids log operators in: the notification and the id are logged
    // only by their length.
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    const QString json = QStringLiteral(R"({"tag":{"event":1,"uid":"%1"}})").arg(secretUid);
    relay.nfcJSONNotification(json);
    QVERIFY(available.wait(5000));

    const QStringList messages = log->take();
    QCOMPARE(messages, QStringList({QStringLiteral("debug nfc string notification  \"<%1 characters>\"")
                                        .arg(json.size())}));
    for (const QString &m : messages)
        QVERIFY2(!m.contains(secretUid), qPrintable(m));
}

// Each tag waits for its own reading of the setting; whatever order the
// answers come in, the ids are typed in the order the tags were read.
void TestNfcThread::tagsKeepTheirOrder()
{
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    const QStringList uids{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    QVERIFY(standIn.command(QStringLiteral("delay 300")));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"01"}})"));
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")), QStringList{autostartKey});
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"02"}})"));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"03"}})"));

    QTRY_COMPARE(available.count(), 3);
    QStringList typed;
    for (const QList<QVariant> &emission : available)
        typed << emission.at(0).toString();
    QCOMPARE(typed, uids);
}

// The operator may move to another field while the setting is being read:
// the tag carries the field that was active when it was read, and the
// field source is asked then, once per tag.
void TestNfcThread::tagBelongsToTheFieldOfItsRead()
{
    NFCThread relay;
    quint64 activeField = 7;
    int asked = 0;
    relay.setFieldSource([&] {
        ++asked;
        return activeField;
    });
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    QVERIFY(standIn.command(QStringLiteral("delay 300")));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"01"}})"));
    activeField = 8;
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"02"}})"));
    activeField = 0;
    QCOMPARE(asked, 2);

    QTRY_COMPARE(available.count(), 2);
    QCOMPARE(available.at(0), QVariantList({QStringLiteral("01"), quint64(7)}));
    QCOMPARE(available.at(1), QVariantList({QStringLiteral("02"), quint64(8)}));
    QCOMPARE(asked, 2);
}

// A setting read that is never answered ends after the client's bound; the
// tag is dropped, and the next tag is typed.
void TestNfcThread::unansweredSettingHoldsNothingUp()
{
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter hang")));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"01"}})"));
    // Once the stand-in has logged the read, it holds it.
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")), QStringList{autostartKey});
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter normal")));
    relay.nfcJSONNotification(QStringLiteral(R"({"tag":{"event":1,"uid":"02"}})"));

    QVERIFY(available.wait(KUVADBusClient::ReplyTimeoutMs * 3));
    QCOMPARE(available.count(), 1);
    QCOMPARE(available.at(0).at(0).toString(), QStringLiteral("02"));
}

void TestNfcThread::threadRelaysBusNotifications()
{
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    relay.start(QThread::InheritPriority);
    // The thread hooks the client's notifications up as its first step.
    QTRY_VERIFY(log->messages().contains(QStringLiteral("debug  nfc thread Started")));

    QVERIFY(standIn.command(QStringLiteral("notify {\"tag\":{\"event\":1,\"uid\":\"04A1B2\"}}")));
    QTRY_COMPARE(available.count(), 1);
    QCOMPARE(available.at(0).at(0).toString(), QStringLiteral("04A1B2"));
    QVERIFY(!available.wait(200));

    // Stopping it does not wait for the next service check.
    relay.requestInterruption();
    QVERIFY(relay.wait(5000));
}

QTEST_GUILESS_MAIN(TestNfcThread)
#include "tst_nfcthread.moc"

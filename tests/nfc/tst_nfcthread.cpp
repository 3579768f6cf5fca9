// NFC keyboard emulation: which notifications of the platform service turn
// into text, when the emulation setting is read, and what reaches the log.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "nfcthread.h"
#include "privatesystembus.h"
#include "standinservice.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace KuvaParameters;

namespace {

const QString secretUid = QStringLiteral("04A1B2C3D4");
const QString emulationOff = QStringLiteral("debug NFC keyboard emulation is off: 1 tag(s) not typed");
// The keyboard's bound on an unanswered call, and its ticks, shortened; a
// slow answer comes well within the bound, also on a busy machine.
const int replyBoundMs = 1000;
const int slowAnswerMs = 100;
const int tickMs = 20;

QString tagJson(const QString &uid)
{
    return QStringLiteral(R"({"tag":{"event":1,"uid":"%1"}})").arg(uid);
}

// What the warnings about dropped tags add up to.
int droppedIn(const QStringList &messages, const QRegularExpression &pattern)
{
    int dropped = 0;
    for (const QString &message : messages) {
        const QRegularExpressionMatch match = pattern.match(message);
        if (match.hasMatch())
            dropped += match.captured(1).toInt();
    }
    return dropped;
}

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
    void stopEndsTheWaitAtOnce();
    void burstTypedOnceInOrder();
    void burstWhileTheServiceHangs_data();
    void burstWhileTheServiceHangs();

private:
    PrivateSystemBus bus;
    StandInService standIn;
    std::unique_ptr<MessageLog> log;
};

void TestNfcThread::initTestCase()
{
    KUVATimings timings;
    timings.replyTimeoutMs = replyBoundMs;
    timings.nfcTickMs = tickMs;
    KUVATimings::set(timings);
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.wayland.nfc")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{autostartKey, QStringLiteral("true")}}));
    QVERIFY(standIn.connectClient());
}

void TestNfcThread::init()
{
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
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
    log->clear();
    relay.nfcJSONNotification(json);

    // Nothing is emitted before the setting has been read.
    QCOMPARE(available.count(), 0);
    if (!emitted.isNull()) {
        QVERIFY(available.wait(5000));
        QCOMPARE(available.count(), 1);
        QCOMPARE(available.at(0).at(0).toString(), emitted);
    } else if (settingRead) {
        // The answer came, and said no.
        QTRY_VERIFY(log->messages().contains(emulationOff));
        QCOMPARE(available.count(), 0);
    }
    // (A notification that is no tag read ends where it is handled.)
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

// The tags read while the setting is being asked for share the next
// question; the ids are typed in the order the tags were read.
void TestNfcThread::tagsKeepTheirOrder()
{
    NFCThread relay;
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    const QStringList uids{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(slowAnswerMs)));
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
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")), QStringList{autostartKey});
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
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(slowAnswerMs)));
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
// tag is dropped, with a warning, and the next tag is typed.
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

    QVERIFY(available.wait(replyBoundMs * 3));
    QCOMPARE(available.count(), 1);
    QCOMPARE(available.at(0).at(0).toString(), QStringLiteral("02"));
    QCOMPARE(log->messages().filter(QStringLiteral("warning NFC tags dropped, the emulation setting could not be read: 1 tag(s) of 2 characters in all;")).size(), 1);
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
    relay.stop();
    QVERIFY(relay.wait(5000));
}

// Whatever the thread waits for, a quit ends it at once: the thread waits
// for its next service check in one wait that stopping cuts short.
void TestNfcThread::stopEndsTheWaitAtOnce()
{
    const KUVATimings shortTicks = KUVATimings::current();
    KUVATimings longWait = shortTicks;
    // The longest tick the test hook allows.
    longWait.nfcTickMs = 60000;
    KUVATimings::set(longWait);

    auto relay = std::make_unique<NFCThread>();
    relay->start(QThread::InheritPriority);
    QTRY_VERIFY(log->messages().contains(QStringLiteral("debug  nfc thread Started")));

    QElapsedTimer stopping;
    stopping.start();
    relay.reset();
    const qint64 tookMs = stopping.elapsed();
    KUVATimings::set(shortTicks);
    // A tenth of the wait: the old loop took up to a whole tick here.
    QVERIFY2(tookMs < 6000, qPrintable(QStringLiteral("stopping took %1 ms").arg(tookMs)));
}

// A thousand tags at once, answered slowly: one question is out at a time
// (the bus daemon would refuse the 129th unanswered call), and every tag is
// typed, once, in order.
void TestNfcThread::burstTypedOnceInOrder()
{
    NFCThread relay;
    connect(KUVADBusClient::instance(), &KUVADBusClient::nfcNewNotification, &relay,
            &NFCThread::nfcJSONNotification);
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    // Calls held by "hang" in earlier tests stay held.
    int heldBefore = 0;
    int heldMost = 0;
    QVERIFY(standIn.held(QStringLiteral("getSystemParameter"), &heldBefore, &heldMost));
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(slowAnswerMs)));

    const int tags = 1000;
    QStringList burst;
    QStringList uids;
    for (int i = 0; i < tags; ++i) {
        uids << QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        burst << QStringLiteral("notify ") + tagJson(uids.last());
    }
    QVERIFY(standIn.commands(burst));

    QTRY_COMPARE_WITH_TIMEOUT(available.count(), tags, 20000);
    QVERIFY(!available.wait(100));
    QStringList typed;
    for (const QList<QVariant> &emission : available)
        typed << emission.at(0).toString();
    QCOMPARE(typed, uids);
    int heldNow = 0;
    QVERIFY(standIn.held(QStringLiteral("getSystemParameter"), &heldNow, &heldMost));
    QCOMPARE(heldMost - heldBefore, 1);
    const int questions = standIn.takeCalls(QStringLiteral("getSystemParameter")).size();
    qInfo("%d tags typed of %d, after %d questions about the emulation setting", typed.size(), tags, questions);
    QCOMPARE(log->messages().filter(QStringLiteral("warning")), QStringList());
}

void TestNfcThread::burstWhileTheServiceHangs_data()
{
    QTest::addColumn<int>("tags");
    // Over the bus as the service sends them, or handed to the relay in one
    // go (so that they all come before the first question is given up).
    QTest::addColumn<bool>("overBus");

    QTest::newRow("a thousand over the bus") << 1000 << true;
    // One is being asked about, the queue is full, and fifty more come.
    QTest::newRow("more than can wait") << NFCThread::MaxWaitingTags + 51 << false;
}

// The setting is never answered: each question ends at the client's bound,
// and the tags it was to decide are dropped, not typed, with warnings that
// count them (never an id). Questions stay one at a time.
void TestNfcThread::burstWhileTheServiceHangs()
{
    QFETCH(int, tags);
    QFETCH(bool, overBus);
    NFCThread relay;
    connect(KUVADBusClient::instance(), &KUVADBusClient::nfcNewNotification, &relay,
            &NFCThread::nfcJSONNotification);
    QSignalSpy available(&relay, &NFCThread::nfcAvailable);
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter hang")));
    standIn.takeCalls();
    log->clear();

    if (overBus) {
        QStringList burst;
        for (int i = 0; i < tags; ++i)
            burst << QStringLiteral("notify ") + tagJson(secretUid);
        QVERIFY(standIn.commands(burst));
    } else {
        for (int i = 0; i < tags; ++i)
            relay.nfcJSONNotification(tagJson(secretUid));
    }

    const QRegularExpression unreadable(
        QStringLiteral("^warning NFC tags dropped, the emulation setting could not be read: (\\d+) tag"));
    const QRegularExpression overflow(QStringLiteral("^warning NFC tags dropped in all while \\d+ tags waited: (\\d+)$"));
    QTRY_COMPARE_WITH_TIMEOUT(droppedIn(log->messages(), unreadable) + droppedIn(log->messages(), overflow), tags,
                              replyBoundMs * 10);

    QCOMPARE(available.count(), 0);
    const QStringList messages = log->messages();
    for (const QString &message : messages)
        QVERIFY2(!message.contains(secretUid), qPrintable(message));
    if (!overBus) {
        // The first question decides the first tag, the second the 1024
        // that waited; the rest found the queue full.
        QCOMPARE(messages.filter(QStringLiteral("warning NFC tag dropped: 1024 tags already wait")).size(), 1);
        QCOMPARE(droppedIn(messages, overflow), tags - 1 - NFCThread::MaxWaitingTags);
        QCOMPARE(droppedIn(messages, unreadable), 1 + NFCThread::MaxWaitingTags);
    }
    // Each question is held until it is given up: a handful, not one a tag.
    const int questions = standIn.takeCalls(QStringLiteral("getSystemParameter")).size();
    QVERIFY2(questions >= 2 && questions < 10, qPrintable(QString::number(questions)));
    QVERIFY(messages.filter(QRegularExpression(QStringLiteral("^warning "))).size() < 10);
}

QTEST_GUILESS_MAIN(TestNfcThread)
#include "tst_nfcthread.moc"

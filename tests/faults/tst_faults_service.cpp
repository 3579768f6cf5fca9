// The shipped keyboard while the platform service is absent at start, leaves
// the bus and comes back, restarts, hangs, crawls or answers nonsense.
// Typing must go on throughout and nothing may wait for the service; the
// settings follow the service once it answers. The bus keeps its own long
// reply timeout: the keyboard's bound is what ends a wait. The keyboard
// runs with shortened waits (the timings test hook), except where the
// shipped bound is the point.

#include "keyboardprocess.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace KuvaParameters;

namespace {

const QString smallDisplay = systemInfo(7);

// Short waits for the tests that are not about them: a service test's
// pauses, the panel's retries, the NFC thread's ticks, and the bound on an
// unanswered call.
const QString quickWaits = QStringLiteral("serviceTestPauseMs=100,settingsRetryMs=200,nfcTickMs=20");
const QString quickTimings = quickWaits + QStringLiteral(",replyTimeoutMs=1000");
// Where the bound is what a test looks at: long enough that a show or a
// quit that waited for it would stand out on a busy machine.
const qint64 replyBoundMs = 2000;
const QString boundTimings = quickWaits + QStringLiteral(",replyTimeoutMs=%1").arg(replyBoundMs);

QMap<QString, QString> englishAndGerman(const QString &layout)
{
    return layouts(layout, QStringLiteral("en_US,de_DE"));
}

} // namespace

class TestFaultsService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serviceAbsentAtStartThenAppears();
    void serviceLeavesAndReturns();
    void serviceHangs();
    void misbehavingServiceAtStart_data();
    void misbehavingServiceAtStart();
    void lateSettingsUnderAHeldKey_data();
    void lateSettingsUnderAHeldKey();
    void restartedServiceReadsTagsAgain();
    void quitWhileTheServiceHangs();
    void compositorGoneWhileTheServiceHangs();
    void quitWithTheLongestWaits_data();
    void quitWithTheLongestWaits();

private:
    bool typed(QChar key, const QString &expected);
    // Taps the German layout's z, where the English one has t and y.
    bool typedAtGermanZ(const QString &expected);
    bool pickLanguage(const QString &locale);
    // Start-up (to the input method bound) and show (to the window drawn),
    // in ms.
    bool startAndShow(qint64 *startMs, qint64 *showMs);

    PrivateSystemBus bus;
    TestCompositor compositor;
    StandInService standIn;
    KeyboardProcess *keyboard = nullptr;
    // Start-up and first show with a healthy service, in ms.
    qint64 healthyStart = -1;
    qint64 healthyShow = -1;
};

void TestFaultsService::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));

    // What start-up and a first show take on this machine now, with a
    // service that answers at once: the measure for a misbehaving one.
    init();
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("de_DE")), smallDisplay));
    QVERIFY(startAndShow(&healthyStart, &healthyShow));
    qInfo().noquote() << QStringLiteral("healthy: start-up %1 ms, first show %2 ms").arg(healthyStart).arg(healthyShow);
    cleanup();
}

void TestFaultsService::init()
{
    QVERIFY(compositor.start());
    keyboard = new KeyboardProcess(&compositor, this);
    keyboard->setTimings(quickTimings);
}

void TestFaultsService::cleanup()
{
    if (QTest::currentTestFailed())
        keyboard->printLog();
    delete keyboard;
    keyboard = nullptr;
    standIn.stop();
    compositor.stop();
}

bool TestFaultsService::typed(QChar key, const QString &expected)
{
    QString committed;
    if (!keyboard->type(key, &committed))
        return false;
    if (committed != expected) {
        qWarning() << "key" << key << "typed" << committed << "instead of" << expected;
        return false;
    }
    return true;
}

bool TestFaultsService::typedAtGermanZ(const QString &expected)
{
    KeyMap::Options options;
    options.locale = QStringLiteral("de_DE");
    options.locales = QStringList{QStringLiteral("en_US"), QStringLiteral("de_DE")};
    QString committed;
    if (!keyboard->typeAt(KeyMap::load(options).centre(QStringLiteral("z")), &committed))
        return false;
    if (committed != expected) {
        qWarning() << "German z typed" << committed << "instead of" << expected;
        return false;
    }
    return true;
}

bool TestFaultsService::pickLanguage(const QString &locale)
{
    // The globe key's list offers the two active layouts.
    KeyMap::Options options;
    options.locales = QStringList{QStringLiteral("en_US"), QStringLiteral("de_DE")};
    const KeyMap map = KeyMap::load(options);
    const QPointF entry = map.centre(QStringLiteral("language:") + locale);
    if (entry.x() < 0 || !keyboard->tap(map.centre(QStringLiteral("language"))))
        return false;
    // The popup opens on the tap's release; the entry is then under it.
    return QTest::qWaitFor([this, &entry] { return keyboard->tap(entry); }, 3000);
}

void TestFaultsService::serviceAbsentAtStartThenAppears()
{
    QVERIFY(keyboard->start());
    // The shortened waits are in effect, and say so.
    QVERIFY(!keyboard->log().filter(QStringLiteral("Test hook TOVI_TEST_HOOK_TIMINGS in effect: ")).isEmpty());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));
    QVERIFY(keyboard->hide());

    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("de_DE")), smallDisplay));

    // The next show reads the settings: the German layout has z where the
    // English one has y.
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Active locales:  \\(\"en_US\", \"de_DE\"\\)"))));
    QVERIFY(typedAtGermanZ(QStringLiteral("z")));
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));
    QVERIFY(keyboard->isRunning());
}

void TestFaultsService::serviceLeavesAndReturns()
{
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Active locales:  \\(\"en_US\", \"de_DE\"\\)"))));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));

    QVERIFY(standIn.command(QStringLiteral("drop")));

    // The operator picks German: the keyboard switches, the write fails.
    QVERIFY(pickLanguage(QStringLiteral("de_DE")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Failed to set layout"))));
    QVERIFY(typedAtGermanZ(QStringLiteral("z")));

    // A new field while the service is away: the settings cannot be read,
    // typing goes on.
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));

    // While it is away the keyboard keeps the settings it had: the shows
    // read nothing new, and the operator's German stays.
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Failed to read the layouts: keeping"))));
    QVERIFY(typedAtGermanZ(QStringLiteral("z")));

    QVERIFY(standIn.command(QStringLiteral("return")));
    standIn.takeCalls();
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(standIn.waitForLine(QStringLiteral("call getSystemParameter locale/keyboard/activeLayouts")));
    QVERIFY(typedAtGermanZ(QStringLiteral("z")));

    // A choice now reaches the service.
    QVERIFY(pickLanguage(QStringLiteral("en_US")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Writing new default locale \"en_US\""))));
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter locale/keyboard/layout en_US")));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));
    QVERIFY(!keyboard->log().filter(QStringLiteral("Failed to set layout")).isEmpty());
    QVERIFY(keyboard->isRunning());
}

bool TestFaultsService::startAndShow(qint64 *startMs, qint64 *showMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!keyboard->start())
        return false;
    *startMs = clock.elapsed();
    clock.restart();
    if (!keyboard->show())
        return false;
    *showMs = clock.elapsed();
    return true;
}

void TestFaultsService::serviceHangs()
{
    keyboard->setTimings(boundTimings);
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Locale:  \"en_US\""))));
    QVERIFY(keyboard->hide());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(keyboard->show());
    const qint64 answering = timer.elapsed();
    QVERIFY(keyboard->hide());

    // Every show asks for the settings; a service that keeps the question
    // must not keep the keyboard.
    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    timer.restart();
    QVERIFY(keyboard->show());
    const qint64 hanging = timer.elapsed();
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));
    qInfo().noquote() << QStringLiteral("show with the service answering: %1 ms; hanging: %2 ms")
                             .arg(answering)
                             .arg(hanging);
    // Waiting for the answer would take the keyboard's bound.
    QVERIFY2(hanging < replyBoundMs / 2, qPrintable(QString::number(hanging)));

    // The read gives up after the bound; the settings stay.
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Failed to read the layouts: keeping")),
                                 replyBoundMs * 3));
    QVERIFY2(timer.elapsed() >= replyBoundMs * 95 / 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));
    QVERIFY(keyboard->isRunning());
}

void TestFaultsService::misbehavingServiceAtStart_data()
{
    QTest::addColumn<QString>("misbehaviour");
    QTest::addColumn<bool>("settingsArrive");
    // Each wait the keyboard could make is longer than the room left for
    // a loaded machine, so that a start-up or show that waited shows.
    QTest::addColumn<QString>("timings");

    QTest::newRow("answering") << QString() << true << quickTimings;
    QTest::newRow("every answer after 2 s") << QStringLiteral("delay 2000") << true << quickWaits;
    QTest::newRow("never answering") << QStringLiteral("mode * hang") << false << boundTimings;
    QTest::newRow("answers of the wrong type") << QStringLiteral("mode * wrongtype") << false << quickTimings;
    QTest::newRow("error answers") << QStringLiteral("mode * error") << false << quickTimings;
}

// Start-up and the first show take what they take with a healthy service,
// whatever this one does; its settings count once it answers properly.
void TestFaultsService::misbehavingServiceAtStart()
{
    QFETCH(QString, misbehaviour);
    QFETCH(bool, settingsArrive);
    QFETCH(QString, timings);
    keyboard->setTimings(timings);

    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("de_DE")), smallDisplay));
    if (!misbehaviour.isEmpty())
        QVERIFY(standIn.command(misbehaviour));

    qint64 startMs = 0;
    qint64 showMs = 0;
    QVERIFY(startAndShow(&startMs, &showMs));
    qInfo().noquote() << QStringLiteral("start-up %1 ms, first show %2 ms").arg(startMs).arg(showMs);
    // Room for a loaded machine, below any wait for the service (a slow,
    // sanitized build gets as much room again as it needs when healthy).
    QVERIFY2(startMs < healthyStart + qMax<qint64>(1500, healthyStart), qPrintable(QString::number(startMs)));
    QVERIFY2(showMs < healthyShow + qMax<qint64>(1500, healthyShow), qPrintable(QString::number(showMs)));
    // Keys type at once, in the layout the keyboard has.
    QString committed;
    QVERIFY(keyboard->type(QLatin1Char('a'), &committed));
    QCOMPARE(committed, QStringLiteral("a"));

    if (!settingsArrive) {
        // Once the service behaves, its settings come in (at the next attempt
        // of the running service test).
        QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    } else if (!misbehaviour.isEmpty()) {
        // The first answer is on its way, late; the rest need not be.
        QVERIFY(standIn.command(QStringLiteral("delay 0")));
    }
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Locale:  \"de_DE\"")), 30000));
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QTRY_VERIFY_WITH_TIMEOUT(typedAtGermanZ(QStringLiteral("z")), 10000);
}

void TestFaultsService::lateSettingsUnderAHeldKey_data()
{
    // The service's layout and display, and the log line that says its late
    // first answer has been applied.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("inches");
    QTest::addColumn<QString>("applied");
    QTest::newRow("layout") << QStringLiteral("de_DE") << 7 << QStringLiteral("Locale:  \"de_DE\"");
    QTest::newRow("large display") << QStringLiteral("en_US") << 15 << QStringLiteral("Resizing to");
}

// The service's first answer comes late and lands while the operator holds
// a key: the key types what it showed when it went down.
void TestFaultsService::lateSettingsUnderAHeldKey()
{
    QFETCH(QString, layout);
    QFETCH(int, inches);
    QFETCH(QString, applied);
    keyboard->setTimings(quickWaits + QStringLiteral(",replyTimeoutMs=10000"));
    QVERIFY(standIn.start(englishAndGerman(layout), systemInfo(inches)));
    // Every answer waits until the key is down.
    QVERIFY(standIn.command(QStringLiteral("delay 60000")));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    // A key with no alternatives, which a long press would offer, and in
    // the same place in every layout the keyboard shows before and after.
    const QPointF m = keyboard->keyPosition(QLatin1Char('m'));
    QVERIFY(compositor.command(QStringLiteral("touch_down %1 %2").arg(m.x()).arg(m.y())));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Key down in field"))));
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    QVERIFY(standIn.command(QStringLiteral("release")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(applied), 10000));
    QVERIFY(compositor.command(QStringLiteral("touch_up")));
    QStringList args;
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &args));
    QCOMPARE(args.value(1), QStringLiteral("m"));
    QVERIFY(!compositor.waitForEvent(QStringLiteral("commit_string"), &args, 300));
    // Then the new layout comes.
    if (layout == QLatin1String("de_DE"))
        QTRY_VERIFY_WITH_TIMEOUT(typedAtGermanZ(QStringLiteral("z")), 10000);
}

// A new service process: the keyboard starts its NFC reader and types its
// tags, once each.
void TestFaultsService::restartedServiceReadsTagsAgain()
{
    const auto parameters = layouts(QStringLiteral("en_US"), QStringLiteral("en_US,de_DE"), true);
    QVERIFY(standIn.start(parameters, smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(standIn.waitForLine(QStringLiteral("call start"), 10000));
    QVERIFY(keyboard->show());
    const QString tag = QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1"}})");
    QVERIFY(standIn.command(tag));
    QStringList args;
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &args));
    QCOMPARE(args.value(1), QStringLiteral("04A1"));

    standIn.stop();
    QVERIFY(standIn.start(parameters, smallDisplay));
    QVERIFY(standIn.waitForLine(QStringLiteral("call start"), 10000));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Connect NFCReader notification"))));
    QVERIFY(standIn.command(tag));
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &args));
    QCOMPARE(args.value(1), QStringLiteral("04A1"));
    QVERIFY(!compositor.waitForEvent(QStringLiteral("commit_string"), &args, 500));
}

// Quitting must not wait out the bound on the pending call.
void TestFaultsService::quitWhileTheServiceHangs()
{
    keyboard->setTimings(boundTimings);
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Locale:  \"en_US\""))));
    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    // A show asks the service, which keeps the call.
    QVERIFY(keyboard->show());
    QVERIFY(standIn.waitForLine(QStringLiteral("call getSystemParameter locale/keyboard/layout")));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(keyboard->terminate(5000), 0);
    qInfo("quit with a call pending took %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() < replyBoundMs / 2, qPrintable(QString::number(clock.elapsed())));
    // It let go of the input method on its way out.
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_unbound")));
}

void TestFaultsService::compositorGoneWhileTheServiceHangs()
{
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());

    QElapsedTimer clock;
    clock.start();
    compositor.stop();
    QCOMPARE(keyboard->waitForExit(5000), 1);
    qInfo("exit after the compositor went took %lld ms", clock.elapsed());
}

void TestFaultsService::quitWithTheLongestWaits_data()
{
    QTest::addColumn<QString>("timings");
    // What the keyboard says it took, at the bounds.
    QTest::addColumn<QString>("taken");

    QTest::newRow("a ten-minute tick") << QStringLiteral("nfcTickMs=600000")
                                       << QStringLiteral("nfcTickMs=60000");
    QTest::newRow("every wait at ten minutes")
        << QStringLiteral("replyTimeoutMs=600000,serviceTestPauseMs=600000,settingsRetryMs=600000,"
                          "nfcTickMs=600000,nfcTicksPerCheck=600000")
        << QStringLiteral("replyTimeoutMs=60000,serviceTestPauseMs=60000,settingsRetryMs=60000,"
                          "nfcTickMs=60000,nfcTicksPerCheck=1000");
}

// No value of the test hook keeps the keyboard from ending when it is asked
// to, with a field active: a value out of range is taken at its bound, and
// nothing waits for a tick on the way out.
void TestFaultsService::quitWithTheLongestWaits()
{
    QFETCH(QString, timings);
    QFETCH(QString, taken);
    keyboard->setTimings(timings);
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(keyboard->terminate(5000), 0);
    qInfo("quit took %lld ms", clock.elapsed());
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_unbound")));
    QVERIFY2(!keyboard->log().filter(QStringLiteral("out of range, taken at the bound: ") + taken).isEmpty(),
             qPrintable(keyboard->log().filter(QStringLiteral("Test hook")).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestFaultsService)
#include "tst_faults_service.moc"

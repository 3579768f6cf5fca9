// The shipped keyboard while the platform service is absent at start, leaves
// the bus and comes back, or stops answering. Typing must go on throughout;
// the settings follow the service once it answers.

#include "keyboardprocess.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

const QString layoutKey = QStringLiteral("locale/keyboard/layout");
const QString activeLayoutsKey = QStringLiteral("locale/keyboard/activeLayouts");
const QString smallDisplay = QStringLiteral("{\"video\":{\"inches\":7}}");

// The language popup of the globe key lists the two active layouts.
const QPointF globeKey(178, 424);
const QPointF firstLanguage(130, 354);  // Deutsch
const QPointF secondLanguage(130, 382); // American English

QMap<QString, QString> englishAndGerman(const QString &layout)
{
    return {{layoutKey, layout}, {activeLayoutsKey, QStringLiteral("en_US,de_DE")}};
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

private:
    bool typed(QChar key, const QString &expected);
    bool pickLanguage(const QPointF &entry);

    PrivateSystemBus bus;
    TestCompositor compositor;
    StandInService standIn;
    KeyboardProcess *keyboard = nullptr;
};

void TestFaultsService::initTestCase()
{
    // Hanging calls end after 1000 ms at the bus; the keyboard keeps Qt's
    // own 25 s timeout, which this only shortens.
    QVERIFY2(bus.start(PrivateSystemBus::Config::ShortReplyTimeout), qPrintable(bus.errorString()));
}

void TestFaultsService::init()
{
    QVERIFY(compositor.start());
    keyboard = new KeyboardProcess(&compositor, this);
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

bool TestFaultsService::pickLanguage(const QPointF &entry)
{
    // The popup opens on the tap's release; the entry is then under it.
    if (!keyboard->tap(globeKey))
        return false;
    return QTest::qWaitFor([this, &entry] { return keyboard->tap(entry); }, 3000);
}

void TestFaultsService::serviceAbsentAtStartThenAppears()
{
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));
    QVERIFY(keyboard->hide());

    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("de_DE")), smallDisplay));

    // The next show reads the settings: the German layout types z where the
    // English one has y.
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Active locales:  \\(\"en_US\", \"de_DE\"\\)"))));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("z")));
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
    QVERIFY(pickLanguage(firstLanguage));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Failed to set layout"))));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("z")));

    // A new field while the service is away: the settings cannot be read,
    // typing goes on.
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));

    // While it is away the keyboard keeps the settings it had: the shows
    // read nothing new, and the operator's German stays.
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Failed to read the layouts: keeping"))));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("z")));

    QVERIFY(standIn.command(QStringLiteral("return")));
    standIn.takeCalls();
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(standIn.waitForLine(QStringLiteral("call getSystemParameter locale/keyboard/activeLayouts")));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("z")));

    // A choice now reaches the service.
    QVERIFY(pickLanguage(secondLanguage));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Writing new default locale \"en_US\""))));
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter locale/keyboard/layout en_US")));
    QVERIFY(typed(QLatin1Char('y'), QStringLiteral("y")));
    QVERIFY(!keyboard->log().filter(QStringLiteral("Failed to set layout")).isEmpty());
    QVERIFY(keyboard->isRunning());
}

void TestFaultsService::serviceHangs()
{
    QVERIFY(standIn.start(englishAndGerman(QStringLiteral("en_US")), smallDisplay));
    QVERIFY(keyboard->start());
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Locale:  \"en_US\""))));
    QVERIFY(keyboard->hide());

    // The main thread waits for the settings before it shows the window:
    // the time from activation to the window is the time it is blocked.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(keyboard->show());
    const qint64 answering = timer.elapsed();
    QVERIFY(keyboard->hide());

    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    timer.restart();
    QVERIFY(keyboard->show());
    const qint64 hanging = timer.elapsed();
    qInfo().noquote() << QStringLiteral("show with the service answering: %1 ms; hanging "
                                        "(bus reply timeout 1000 ms): %2 ms")
                             .arg(answering)
                             .arg(hanging);

    // Back, and typing.
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));
    QVERIFY(keyboard->isRunning());
}

QTEST_GUILESS_MAIN(TestFaultsService)
#include "tst_faults_service.moc"

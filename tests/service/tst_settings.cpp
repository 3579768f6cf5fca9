// ToviKeyboardSettings over a connected client and the stand-in service.
// Each test builds its own settings object, since the display size, once
// known, is never read again. update() only starts a read; the tests wait
// for it to end (readFinished) before they look.

#include "kuvadbusclient.h"
#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardsettings.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace KuvaParameters;

namespace {

const QString fifteenInches = systemInfo(15);
// The keyboard's bound on an unanswered call, as it ships: the suite's one
// wait for it is here. A slow answer comes well within it.
const int replyBoundMs = KUVATimings().replyTimeoutMs;
const int slowAnswerMs = 300;

QStringList startingWith(const QStringList &messages, const QString &prefix)
{
    QStringList found;
    for (const QString &message : messages) {
        if (message.startsWith(prefix))
            found << message;
    }
    return found;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void newObjectHasDefaults();
    void offersWhatTheSceneReads();
    void activeLayoutsSplit_data();
    void activeLayoutsSplit();
    void layoutTakenAsItComes_data();
    void layoutTakenAsItComes();
    void displaySize_data();
    void displaySize();
    void displaySizeChanges_data();
    void displaySizeChanges();
    void updateLocale_data();
    void updateLocale();
    void unreachableServiceChangesNothing();
    void hangingServiceKeepsSettingsWithoutWaiting();
    void slowServiceTakesEffectWhenItAnswers();
    void readCrossingAWriteIsNotTaken_data();
    void readCrossingAWriteIsNotTaken();
    void readAskedDuringAReadFollowsIt_data();
    void readAskedDuringAReadFollowsIt();
    void failuresReachTheJournalOnce();

private:
    bool serve(const QString &layout, const QString &activeLayouts, const QString &info);
    // Starts a read with update() and waits for its end; *fresh is what it
    // gave. False when no read ended.
    bool readOnce(ToviKeyboardSettings &settings, bool *fresh = nullptr, int timeoutMs = 10000);

    PrivateSystemBus bus;
    StandInService standIn;
    // Installed once QtTest has installed its own handler, which it chains to.
    QScopedPointer<MessageLog> log;
};

void TestSettings::initTestCase()
{
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.settings"), QStringLiteral("tovi.keyboard.dbus")}));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start());
    QVERIFY(standIn.connectClient());
}

void TestSettings::init()
{
    standIn.takeCalls();
    log->clear();
}

void TestSettings::cleanup()
{
    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    QVERIFY(standIn.command(QStringLiteral("result setSystemParameter 0")));
}

void TestSettings::cleanupTestCase()
{
    log.reset();
    standIn.stop();
    bus.stop();
}

bool TestSettings::serve(const QString &layout, const QString &activeLayouts, const QString &info)
{
    const bool served = standIn.command(QStringLiteral("set %1 %2").arg(layoutKey, layout))
        && standIn.command(QStringLiteral("set %1 %2").arg(activeLayoutsKey, activeLayouts))
        && standIn.command(QStringLiteral("info ") + info);
    standIn.takeCalls();
    log->clear();
    return served;
}

bool TestSettings::readOnce(ToviKeyboardSettings &settings, bool *fresh, int timeoutMs)
{
    QSignalSpy finished(&settings, &ToviKeyboardSettings::readFinished);
    settings.update();
    if (!finished.wait(timeoutMs))
        return false;
    if (fresh)
        *fresh = finished.first().first().toBool();
    return true;
}

void TestSettings::newObjectHasDefaults()
{
    ToviKeyboardSettings settings;
    QCOMPARE(settings.activeLocales(), QStringList{QStringLiteral("en_US")});
    QCOMPARE(settings.locale(), QStringLiteral("en_US"));
    QCOMPARE(settings.largeDisplay(), false);
    QCOMPARE(standIn.takeCalls(), QStringList());
}

// QML reads the two properties, calls the three methods by name and hears
// when a read has ended; the properties are read-only and notify nothing.
void TestSettings::offersWhatTheSceneReads()
{
    ToviKeyboardSettings settings;
    const QMetaObject *meta = settings.metaObject();

    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString kind = method.methodType() == QMetaMethod::Signal ? QStringLiteral("signal ")
                                                                        : QStringLiteral("method ");
        methods << kind + QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(methods, (QStringList{QStringLiteral("signal readFinished(bool)"), QStringLiteral("method update()"),
                                   QStringLiteral("method updateLocale(QString)"),
                                   QStringLiteral("method largeDisplay()")}));

    QStringList properties;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QVERIFY(!property.isWritable());
        QVERIFY(!property.hasNotifySignal());
        QVERIFY(!property.isConstant());
        properties << QString::fromLatin1(property.name()) + QLatin1Char(':') + QString::fromLatin1(property.typeName());
    }
    QCOMPARE(properties, (QStringList{QStringLiteral("activeLocales:QStringList"), QStringLiteral("locale:QString")}));

    QVariant locale = settings.property("locale");
    QCOMPARE(locale.toString(), QStringLiteral("en_US"));
}

void TestSettings::activeLayoutsSplit_data()
{
    QTest::addColumn<QString>("activeLayouts");
    QTest::addColumn<QStringList>("expected");

    const QStringList two{QStringLiteral("it_IT"), QStringLiteral("en_US")};
    QTest::newRow("two names") << QStringLiteral("it_IT,en_US") << two;
    QTest::newRow("leading, doubled and trailing commas") << QStringLiteral(",it_IT,,en_US,") << two;
    QTest::newRow("blank after a comma kept")
        << QStringLiteral("it_IT, en_US") << QStringList{QStringLiteral("it_IT"), QStringLiteral(" en_US")};
    QTest::newRow("same name twice")
        << QStringLiteral("it_IT,it_IT") << QStringList{QStringLiteral("it_IT"), QStringLiteral("it_IT")};
    QTest::newRow("order of the text kept")
        << QStringLiteral("en_US,de_DE,it_IT")
        << QStringList{QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("it_IT")};
    QTest::newRow("empty text") << QString() << QStringList();
    QTest::newRow("only commas") << QStringLiteral(",,") << QStringList();
}

void TestSettings::activeLayoutsSplit()
{
    QFETCH(QString, activeLayouts);
    QFETCH(QStringList, expected);
    QVERIFY(serve(QStringLiteral("it_IT"), activeLayouts, fifteenInches));
    ToviKeyboardSettings settings;

    bool fresh = false;
    QVERIFY(readOnce(settings, &fresh));
    QVERIFY(fresh);

    QCOMPARE(settings.activeLocales(), expected);
    QCOMPARE(standIn.takeCalls(), (QStringList{QStringLiteral("getSystemParameter ") + layoutKey,
                                               QStringLiteral("getSystemParameter ") + activeLayoutsKey,
                                               QStringLiteral("infoJSON")}));
    QCOMPARE(startingWith(log->messages(), QStringLiteral("debug Active locales: ")).size(), 1);
}

void TestSettings::layoutTakenAsItComes_data()
{
    QTest::addColumn<QString>("layout");

    QTest::newRow("not among the active layouts") << QStringLiteral("fr_FR");
    QTest::newRow("empty, no fallback") << QString();
}

void TestSettings::layoutTakenAsItComes()
{
    QFETCH(QString, layout);
    QVERIFY(serve(layout, QStringLiteral("it_IT,en_US"), fifteenInches));
    ToviKeyboardSettings settings;

    bool fresh = false;
    QVERIFY(readOnce(settings, &fresh));
    QVERIFY(fresh);

    QCOMPARE(settings.locale(), layout);
    QCOMPARE(startingWith(log->messages(), QStringLiteral("debug Locale: ")).size(), 1);
}

void TestSettings::displaySize_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("infoMode");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("sizeKnown");

    const QString normal = QStringLiteral("normal");
    QTest::newRow("15 inches") << fifteenInches << normal << true << true << true;
    QTest::newRow("14 inches") << QStringLiteral("{\"video\":{\"inches\":14}}") << normal << true << false << true;
    QTest::newRow("14.5 inches round up") << QStringLiteral("{\"video\":{\"inches\":14.5}}") << normal << true << true << true;
    QTest::newRow("inches as the string 21") << QStringLiteral("{\"video\":{\"inches\":\"21\"}}") << normal << true << true
                                            << true;
    QTest::newRow("inches without a number reading") << QStringLiteral("{\"video\":{\"inches\":\"big\"}}") << normal << true
                                                     << false << true;
    QTest::newRow("video without inches") << QStringLiteral("{\"video\":{\"width\":1280}}") << normal << true << false
                                          << false;
    QTest::newRow("no video") << QStringLiteral("{\"display\":{\"inches\":15}}") << normal << true << false << false;
    QTest::newRow("video not an object") << QStringLiteral("{\"video\":15}") << normal << true << false << false;
    QTest::newRow("-1 inches, asked again") << QStringLiteral("{\"video\":{\"inches\":-1}}") << normal << true << false
                                            << false;
    QTest::newRow("not JSON") << QStringLiteral("inches=15") << normal << true << false << false;
    QTest::newRow("JSON array") << QStringLiteral("[{\"video\":{\"inches\":15}}]") << normal << true << false << false;
    QTest::newRow("empty") << QString() << normal << false << false << false;
    // A service without the information (or failing to give it) leaves the
    // size unknown, like a text without one: the layouts still count.
    QTest::newRow("error reply") << fifteenInches << QStringLiteral("error") << true << false << false;
    QTest::newRow("reply of the wrong type") << fifteenInches << QStringLiteral("wrongtype") << true << false
                                             << false;
}

// The size is fetched at every read; the "Info: " message comes for a new
// text and while the size is unknown. A second update() shows whether the
// first one found it.
void TestSettings::displaySize()
{
    QFETCH(QString, info);
    QFETCH(QString, infoMode);
    QFETCH(bool, updated);
    QFETCH(bool, large);
    QFETCH(bool, sizeKnown);
    QVERIFY(serve(QStringLiteral("it_IT"), QStringLiteral("it_IT,en_US"), info));
    QVERIFY(standIn.command(QStringLiteral("mode infoJSON ") + infoMode));
    ToviKeyboardSettings settings;

    bool fresh = false;
    QVERIFY(readOnce(settings, &fresh));
    QCOMPARE(fresh, updated);

    QCOMPARE(settings.largeDisplay(), large);
    // Locales are taken before the system information is looked at.
    QCOMPARE(settings.locale(), QStringLiteral("it_IT"));
    QCOMPARE(settings.activeLocales(), (QStringList{QStringLiteral("it_IT"), QStringLiteral("en_US")}));
    QCOMPARE(standIn.takeCalls(QStringLiteral("infoJSON")).size(), 1);
    QStringList messages = log->take();
    QCOMPARE(startingWith(messages, QStringLiteral("debug Info: ")).size(), 1);
    const QStringList largeMessages = startingWith(messages, QStringLiteral("debug Large? "));
    if (info.isEmpty())
        QCOMPARE(largeMessages, QStringList());
    else
        QCOMPARE(largeMessages, QStringList{large ? QStringLiteral("debug Large?  true")
                                                  : QStringLiteral("debug Large?  false")});

    // update() answers with what the last read gave, and starts the next,
    // which asks for the size again; the same answer says nothing new.
    QSignalSpy finished(&settings, &ToviKeyboardSettings::readFinished);
    QCOMPARE(settings.update(), updated);
    QVERIFY(finished.wait(10000));

    QCOMPARE(settings.largeDisplay(), large);
    QCOMPARE(standIn.takeCalls(QStringLiteral("infoJSON")).size(), 1);
    messages = log->take();
    QCOMPARE(startingWith(messages, QStringLiteral("debug Info: ")).size(), sizeKnown ? 0 : 1);
    if (sizeKnown)
        QCOMPARE(startingWith(messages, QStringLiteral("debug Large? ")), QStringList());
}

void TestSettings::displaySizeChanges_data()
{
    QTest::addColumn<QString>("later");
    QTest::addColumn<QString>("laterMode");
    QTest::addColumn<int>("inches");

    const QString normal = QStringLiteral("normal");
    QTest::newRow("a smaller display") << systemInfo(10) << normal << 10;
    QTest::newRow("a larger one still") << systemInfo(21) << normal << 21;
    QTest::newRow("the same size") << fifteenInches << normal << 15;
    // What gives no size leaves the one found.
    QTest::newRow("no size given") << QStringLiteral("{\"video\":{}}") << normal << 15;
    QTest::newRow("empty") << QString() << normal << 15;
    QTest::newRow("error reply") << systemInfo(10) << QStringLiteral("error") << 15;
}

// A display size once found counts until the service gives another one,
// which counts from the next read (the next show) on.
void TestSettings::displaySizeChanges()
{
    QFETCH(QString, later);
    QFETCH(QString, laterMode);
    QFETCH(int, inches);
    QVERIFY(serve(QStringLiteral("it_IT"), QStringLiteral("it_IT,en_US"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QVERIFY(settings.largeDisplay());

    QVERIFY(standIn.command(QStringLiteral("info ") + later));
    QVERIFY(standIn.command(QStringLiteral("mode infoJSON ") + laterMode));
    bool fresh = false;
    QVERIFY(readOnce(settings, &fresh));
    QVERIFY(fresh);
    QCOMPARE(settings.largeDisplay(), inches > 14);
    const QStringList changed = log->messages().filter(QStringLiteral("The display size changed"));
    QCOMPARE(changed, inches == 15 ? QStringList()
                                   : QStringList{QStringLiteral("info The display size changed from 15 to %1 inches")
                                                     .arg(inches)});
}

void TestSettings::updateLocale_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("stored");

    QTest::newRow("status 0") << QStringLiteral("result setSystemParameter 0") << true;
    QTest::newRow("status 3") << QStringLiteral("result setSystemParameter 3") << false;
    QTest::newRow("error reply") << QStringLiteral("mode setSystemParameter error") << false;
    QTest::newRow("reply of the wrong type") << QStringLiteral("mode setSystemParameter wrongtype") << false;
}

void TestSettings::updateLocale()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, stored);
    QVERIFY(serve(QStringLiteral("en_US"), QStringLiteral("it_IT,en_US"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QVERIFY(standIn.command(behaviour));
    standIn.takeCalls();
    log->clear();

    // Sent, not waited for: the answer is judged when it comes.
    QVERIFY(settings.updateLocale(QStringLiteral("it_IT")));
    // The service answers in order: once a later read has ended, the
    // write's answer is in.
    QVERIFY(readOnce(settings));

    const QStringList messages = log->messages();
    QCOMPARE(messages.value(0), QStringLiteral("debug Writing new default locale \"it_IT\""));
    QCOMPARE(startingWith(messages, QStringLiteral("warning Failed to set layout")).size(), stored ? 0 : 1);
    QCOMPARE(standIn.takeCalls(QStringLiteral("setSystemParameter")),
             QStringList{layoutKey + QStringLiteral(" it_IT")});
    QCOMPARE(settings.locale(), stored ? QStringLiteral("it_IT") : QStringLiteral("en_US"));
}

// init() fails (here: no socket file) before any settings call.
void TestSettings::unreachableServiceChangesNothing()
{
    QVERIFY(serve(QStringLiteral("it_IT"), QStringLiteral("it_IT,de_DE"), fifteenInches));
    ToviKeyboardSettings settings;

    QVERIFY(bus.hideSocket());
    const bool updated = settings.update();
    const bool stored = settings.updateLocale(QStringLiteral("it_IT"));
    QVERIFY(bus.restoreSocket());

    QVERIFY(!updated);
    QVERIFY(!stored);
    QCOMPARE(settings.locale(), QStringLiteral("en_US"));
    QCOMPARE(settings.activeLocales(), QStringList{QStringLiteral("en_US")});
    QCOMPARE(settings.largeDisplay(), false);
    QCOMPARE(log->messages(), QStringList());
    QCOMPARE(standIn.takeCalls(), QStringList());
}

// The keyboard's own bound, as it ships, ends the read.
void TestSettings::hangingServiceKeepsSettingsWithoutWaiting()
{
    QVERIFY(serve(QStringLiteral("it_IT"), QStringLiteral("it_IT,de_DE"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QVERIFY(standIn.command(QStringLiteral("mode * hang")));
    log->clear();

    QSignalSpy finished(&settings, &ToviKeyboardSettings::readFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(settings.update());
    const qint64 returnedAfter = clock.elapsed();
    QVERIFY2(returnedAfter < replyBoundMs / 2, qPrintable(QString::number(returnedAfter)));

    QVERIFY(finished.wait(replyBoundMs * 3));
    const qint64 givenUpAfter = clock.elapsed();
    qInfo("a hanging service: update() returned after %lld ms, the read gave up after %lld ms",
          returnedAfter, givenUpAfter);
    QCOMPARE(finished.first().first().toBool(), false);
    // QtDBus's own default is 25 s; ours ends it.
    QVERIFY2(givenUpAfter >= replyBoundMs * 95 / 100, qPrintable(QString::number(givenUpAfter)));
    QCOMPARE(settings.locale(), QStringLiteral("it_IT"));
    QCOMPARE(settings.activeLocales(), (QStringList{QStringLiteral("it_IT"), QStringLiteral("de_DE")}));
    QCOMPARE(startingWith(log->messages(), QStringLiteral("warning Failed to read the layouts: keeping")).size(), 1);
}

// Answers that take a while each: nothing waits for them, and they count
// once they are in.
void TestSettings::slowServiceTakesEffectWhenItAnswers()
{
    QVERIFY(serve(QStringLiteral("de_DE"), QStringLiteral("de_DE,en_US"), fifteenInches));
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(slowAnswerMs)));
    ToviKeyboardSettings settings;

    QSignalSpy finished(&settings, &ToviKeyboardSettings::readFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!settings.update());
    QVERIFY2(clock.elapsed() < slowAnswerMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(settings.locale(), QStringLiteral("en_US"));

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(settings.locale(), QStringLiteral("de_DE"));
    QCOMPARE(settings.activeLocales(), (QStringList{QStringLiteral("de_DE"), QStringLiteral("en_US")}));
    QVERIFY(settings.largeDisplay());
}

void TestSettings::readCrossingAWriteIsNotTaken_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("after");

    QTest::newRow("write stored") << 0 << QStringLiteral("de_DE");
    // The service keeps its layout; so does the keyboard, read back.
    QTest::newRow("write refused") << 3 << QStringLiteral("en_US");
}

// A read is out when the operator picks a layout; the service answers the
// read with the layout from before the write. The keyboard must not take it
// (nor call it fresh): the next read, after the write, tells what the
// service has.
void TestSettings::readCrossingAWriteIsNotTaken()
{
    QFETCH(int, status);
    QFETCH(QString, after);
    QVERIFY(serve(QStringLiteral("en_US"), QStringLiteral("en_US,de_DE"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QCOMPARE(settings.locale(), QStringLiteral("en_US"));
    QVERIFY(standIn.command(QStringLiteral("result setSystemParameter %1").arg(status)));
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(slowAnswerMs)));
    standIn.takeCalls();

    QStringList reads;
    connect(&settings, &ToviKeyboardSettings::readFinished, this,
            [&](bool fresh) { reads << QStringLiteral("%1 %2").arg(fresh ? "fresh" : "failed", settings.locale()); });
    if (status != 0)
        QTest::ignoreMessage(QtWarningMsg, "Failed to set layout");
    settings.update();
    QVERIFY(settings.updateLocale(QStringLiteral("de_DE")));

    // One read counts, the one sent after the write was.
    const QStringList expected{QStringLiteral("fresh ") + after};
    QTRY_COMPARE_WITH_TIMEOUT(reads, expected, slowAnswerMs * 10);
    QSignalSpy more(&settings, &ToviKeyboardSettings::readFinished);
    QVERIFY(!more.wait(slowAnswerMs + 100));
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")),
             (QStringList{layoutKey, activeLayoutsKey, layoutKey, activeLayoutsKey}));
    QCOMPARE(settings.locale(), after);
}

void TestSettings::readAskedDuringAReadFollowsIt_data()
{
    QTest::addColumn<bool>("newOwner");

    QTest::newRow("shows asking again") << false;
    QTest::newRow("the service restarting") << true;
}

// What a read is asked for in the middle of another (a show, a service that
// came back under a new owner) may come after the running read was
// answered: one more read follows it, however many were asked for.
void TestSettings::readAskedDuringAReadFollowsIt()
{
    QFETCH(bool, newOwner);
    QVERIFY(serve(QStringLiteral("en_US"), QStringLiteral("en_US,de_DE"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QStringList reads;
    connect(&settings, &ToviKeyboardSettings::readFinished, this,
            [&](bool fresh) { reads << QStringLiteral("%1 %2").arg(fresh ? "fresh" : "failed", settings.locale()); });

    // The running read is answered with en_US, late.
    const int lateMs = newOwner ? slowAnswerMs * 3 : slowAnswerMs;
    QVERIFY(standIn.command(QStringLiteral("delay %1").arg(lateMs)));
    settings.update();
    standIn.takeCalls();
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    QVERIFY(standIn.command(QStringLiteral("set %1 fr_FR").arg(layoutKey)));

    if (newOwner) {
        // Tested at once, and read when the test passes, which is before the
        // running read is answered.
        QSignalSpy connected(KUVADBusClient::instance(), &KUVADBusClient::connected);
        QVERIFY(standIn.command(QStringLiteral("drop")));
        QVERIFY(standIn.command(QStringLiteral("return")));
        QVERIFY(connected.count() == 1 || connected.wait(lateMs));
    } else {
        for (int show = 0; show < 3; ++show)
            settings.update();
    }
    QVERIFY(reads.isEmpty());

    const QStringList expected{QStringLiteral("fresh en_US"), QStringLiteral("fresh fr_FR")};
    QTRY_COMPARE_WITH_TIMEOUT(reads, expected, lateMs * 10);
    QSignalSpy more(&settings, &ToviKeyboardSettings::readFinished);
    QVERIFY(!more.wait(100));
    // The one read that followed (and the new owner's service test).
    QCOMPARE(standIn.takeCalls(QStringLiteral("getSystemParameter")).count(layoutKey), newOwner ? 2 : 1);
}

// A service that stops answering makes every show's read fail: the journal
// gets the failure once, and the read that works again says so.
void TestSettings::failuresReachTheJournalOnce()
{
    QVERIFY(serve(QStringLiteral("it_IT"), QStringLiteral("it_IT,de_DE"), fifteenInches));
    ToviKeyboardSettings settings;
    QVERIFY(readOnce(settings));
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter error")));
    log->clear();

    bool fresh = true;
    for (int show = 0; show < 3; ++show) {
        QVERIFY(readOnce(settings, &fresh));
        QVERIFY(!fresh);
    }
    QCOMPARE(startingWith(log->messages(), QStringLiteral("warning Failed to read the layouts: keeping")).size(), 1);
    QCOMPARE(startingWith(log->messages(), QStringLiteral("debug Failed to read the layouts: keeping")).size(), 2);

    QVERIFY(standIn.command(QStringLiteral("mode * normal")));
    log->clear();
    QVERIFY(readOnce(settings, &fresh));
    QVERIFY(fresh);
    QCOMPARE(startingWith(log->messages(), QStringLiteral("info ")), QStringList{QStringLiteral("info Layouts read again")});
    QVERIFY(standIn.command(QStringLiteral("mode getSystemParameter error")));
    QVERIFY(readOnce(settings, &fresh));
    QCOMPARE(startingWith(log->messages(), QStringLiteral("warning Failed to read the layouts: keeping")).size(), 1);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

// The shipped keyboard binary, end to end: under the test compositor, with
// the stand-in platform service on a private system bus, driven by touches
// on its on-screen keys.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QPoint>
#include <QProcess>
#include <QtTest>

#include <ctime>

using namespace KuvaParameters;

namespace {

// Where the keys are: the stand-in offers these layouts, the display is
// not large (the keyboard spans the full width of the 800x480 output).
KeyMap::Options keyMapOptions(const QString &locale)
{
    KeyMap::Options options;
    options.locale = locale;
    options.locales = QStringList{"en_US", "de_DE", "it_IT"};
    return options;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noDisplayExitsWithStatusOne();
    void noInputMethodExitsWithStatusOne();
    void startedAfterPanelAndLink();
    void activationShowsKeyboardWithItsMask();
    void typing_data();
    void typing();
    void languageKeyChangesAndStoresLayout();
    void nfcTagIsTypedWhenEmulationIsOn_data();
    void nfcTagIsTypedWhenEmulationIsOn();
    void hideKeyTellsCompositor();
    void typesWithoutServiceAndPicksUpLayoutsLater();
    void fieldFocusedBeforeStartGetsKeyboard();
    void startUpAsksForNoHide_data();
    void startUpAsksForNoHide();
    void idleKeyboardSleeps_data();
    void idleKeyboardSleeps();
    void quitUnmapsTheKeyboardFirst();
    void compositorGoingAwayEndsKeyboardCleanly();

private:
    bool startKeyboard();
    void stopKeyboard();
    bool waitForLog(const QString &text, int timeoutMs = 10000);
    void show();
    void hide();
    void tap(const QPointF &at);
    void tap(const QString &key) { tap(englishKeys.centre(key)); }
    QStringList commits(int count);

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor compositor;
    QProcess keyboard;
    QStringList log;
    KeyMap englishKeys;
    KeyMap germanKeys;
};

void TestEndToEnd::initTestCase()
{
    englishKeys = KeyMap::load(keyMapOptions(QStringLiteral("en_US")));
    QVERIFY2(englishKeys.isValid(), qPrintable(englishKeys.errorString()));
    germanKeys = KeyMap::load(keyMapOptions(QStringLiteral("de_DE")));
    QVERIFY2(germanKeys.isValid(), qPrintable(germanKeys.errorString()));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("en_US")},
                           {activeLayoutsKey, QStringLiteral("en_US,de_DE,it_IT")},
                           {autostartKey, QStringLiteral("true")}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    QVERIFY(compositor.start(QSize(800, 480)));
    connect(&keyboard, &QProcess::readyReadStandardError, this, [this] {
        while (keyboard.canReadLine()) {
            const QString line = QString::fromUtf8(keyboard.readLine()).trimmed();
            log.append(line);
        }
    });
    keyboard.setReadChannel(QProcess::StandardError);
    QVERIFY(startKeyboard());
}

void TestEndToEnd::cleanupTestCase()
{
    stopKeyboard();
    compositor.stop();
    standIn.stop();
    bus.stop();
}

void TestEndToEnd::init()
{
    compositor.clearEvents();
}

void TestEndToEnd::cleanup()
{
    // A failed test may leave the keyboard up; the next one starts hidden.
    if (QTest::currentTestFailed() && keyboard.state() == QProcess::Running) {
        compositor.command(QStringLiteral("deactivate"));
        compositor.waitForEvent(QStringLiteral("unmap"), nullptr, 2000);
    }
}

bool TestEndToEnd::startKeyboard()
{
    log.clear();
    QProcessEnvironment env = compositor.clientEnvironment();
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=true"));
    keyboard.setProcessEnvironment(env);
    keyboard.start(QString::fromLocal8Bit(TOVI_KEYBOARD_BINARY), QStringList());
    if (!keyboard.waitForStarted())
        return false;
    return waitForLog(QStringLiteral("tovi.keyboard.keyboard: Started"))
           && compositor.waitForEvent(QStringLiteral("im_bound"));
}

void TestEndToEnd::stopKeyboard()
{
    if (keyboard.state() == QProcess::NotRunning)
        return;
    keyboard.terminate();
    if (!keyboard.waitForFinished(5000))
        keyboard.kill();
    keyboard.waitForFinished();
    compositor.waitForEvent(QStringLiteral("im_unbound"));
}

bool TestEndToEnd::waitForLog(const QString &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(text)) {
        if (clock.elapsed() > timeoutMs || keyboard.state() == QProcess::NotRunning) {
            qWarning().noquote() << "no" << text << "in the keyboard's log:\n" << log.join('\n');
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

void TestEndToEnd::show()
{
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QStringList mapped;
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), &mapped, 10000));
    QCOMPARE(mapped.last(), QStringLiteral("1"));
    // The keys answer touches once the window has been drawn.
    QVERIFY(compositor.command(QStringLiteral("sync")));
}

void TestEndToEnd::hide()
{
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap"), nullptr, 10000));
}

void TestEndToEnd::tap(const QPointF &at)
{
    QVERIFY(at.x() >= 0);
    QVERIFY(compositor.command(QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y())));
}

QStringList TestEndToEnd::commits(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QStringList args;
        if (!compositor.waitForEvent(QStringLiteral("commit_string"), &args, 5000))
            break;
        texts.append(args.join(QLatin1Char(' ')));
    }
    return texts;
}

void TestEndToEnd::noDisplayExitsWithStatusOne()
{
    QProcess offscreen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    offscreen.setProcessEnvironment(env);
    offscreen.start(QString::fromLocal8Bit(TOVI_KEYBOARD_BINARY), QStringList());
    QVERIFY(offscreen.waitForFinished(30000));
    QCOMPARE(offscreen.exitStatus(), QProcess::NormalExit);
    QCOMPARE(offscreen.exitCode(), 1);
    const QString err = QString::fromUtf8(offscreen.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("tovi.keyboard.wayland: Can't connect to display")),
             qPrintable(err));
    QVERIFY(!err.contains(QLatin1String("Started")));
}

// A compositor that offers no input method (no seat for it, or the wrong
// socket): a clear error and an exit, not a keyboard waiting for nothing.
void TestEndToEnd::noInputMethodExitsWithStatusOne()
{
    TestCompositor bare;
    QVERIFY(bare.start(QSize(800, 480), {QStringLiteral("--no-input-method")}));
    QProcess process;
    process.setProcessEnvironment(bare.clientEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLocal8Bit(TOVI_KEYBOARD_BINARY), QStringList());
    QVERIFY(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAll());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(output.contains(QLatin1String("The compositor offers no zwp_input_method_v1")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("tovi.keyboard.keyboard: Started")), qPrintable(output));
    // No window was ever shown there.
    QVERIFY(bare.command(QStringLiteral("sync")));
    QCOMPARE(bare.takeEvents(QStringLiteral("map")).size(), 0);
    bare.stop();
}

void TestEndToEnd::startedAfterPanelAndLink()
{
    // The link has bound the input method before "Started"; the settings
    // come in once the service has answered, which start-up does not wait
    // for. No activation came before "Started".
    QVERIFY(waitForLog(QStringLiteral("tovi.keyboard.settings: Locale:  \"en_US\"")));
    const int started = log.indexOf(QStringLiteral("tovi.keyboard.keyboard: Started"));
    const int bound = log.indexOf(
        QStringLiteral("tovi.keyboard.wayland: Wayland: bind zwp_input_method_v1 and add listener"));
    QVERIFY(bound >= 0);
    QVERIFY(bound < started);
    QVERIFY(!log.mid(0, started).join('\n').contains(QLatin1String("ToviKeyboardPanel::activate")));
}

void TestEndToEnd::activationShowsKeyboardWithItsMask()
{
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QStringList mapped;
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), &mapped, 10000));
    // map <id> <app_id> <title> <x> <y> <w> <h> <region> <im>
    QCOMPARE(mapped.mid(5, 2), QStringList({"800", "479"}));
    QCOMPARE(mapped.last(), QStringLiteral("1"));
    const QStringList region = mapped.at(7).split(QLatin1Char(','));
    QCOMPARE(region.size(), 4);
    QCOMPARE(region.at(0), QStringLiteral("0"));
    QCOMPARE(region.at(2), QStringLiteral("800"));
    QCOMPARE(region.at(1).toInt() + region.at(3).toInt(), 479);
    QVERIFY(region.at(3).toInt() > 100);
    hide();
}

void TestEndToEnd::typing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("word") << QStringList{"h", "e", "l", "l", "o"}
                          << QStringList{"7 h", "7 e", "7 l", "7 l", "7 o"};
    QTest::newRow("space") << QStringList{"o", "k", "space"} << QStringList{"7 o", "7 k", "7  "};
    QTest::newRow("correction") << QStringList{"c", "x", "backspace", "v"}
                                << QStringList{"7 c", "7 x", "7 ", "7 v"};
}

void TestEndToEnd::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, expected);
    show();
    QVERIFY(compositor.command(QStringLiteral("commit_state 7")));
    for (const QString &key : keys)
        tap(key);
    QCOMPARE(commits(expected.size()), expected);
    if (keys.contains(QStringLiteral("backspace"))) {
        QStringList deleted;
        QVERIFY(compositor.waitForEvent(QStringLiteral("delete_surrounding_text"), &deleted));
        QCOMPARE(deleted, QStringList({"-1", "1"}));
    }

    // Return goes as a key, pressed and released, with a time in seconds.
    const uint before = uint(::time(nullptr));
    tap(QStringLiteral("enter"));
    QStringList press, release;
    QVERIFY(compositor.waitForEvent(QStringLiteral("keysym"), &press));
    QVERIFY(compositor.waitForEvent(QStringLiteral("keysym"), &release));
    QCOMPARE(press.mid(2), QStringList({"65293", "1", "0"}));
    QCOMPARE(release.mid(2), QStringList({"65293", "0", "0"}));
    QCOMPARE(press.at(0), QStringLiteral("7"));
    QVERIFY(press.at(1).toUInt() >= before && press.at(1).toUInt() <= uint(::time(nullptr)));
    QVERIFY(compositor.takeEvents(QStringLiteral("commit_string")).isEmpty());
    hide();
}

void TestEndToEnd::languageKeyChangesAndStoresLayout()
{
    show();
    standIn.takeCalls();
    tap(QStringLiteral("language"));
    // The list opens on release; touch it once it has been drawn.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    tap(englishKeys.centre(QStringLiteral("language:de_DE")));
    // The keyboard's own call: wait for the stand-in to report it.
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter ") + layoutKey
                                + QStringLiteral(" de_DE"), 10000));

    // The German layout has ü; a two-byte character goes with one Backspace.
    tap(germanKeys.centre(QStringLiteral("ü")));
    QCOMPARE(commits(1), QStringList{QStringLiteral("0 ü")});
    tap(germanKeys.centre(QStringLiteral("backspace")));
    QStringList deleted;
    QVERIFY(compositor.waitForEvent(QStringLiteral("delete_surrounding_text"), &deleted));
    QCOMPARE(deleted, QStringList({"-2", "2"}));
    QCOMPARE(commits(1), QStringList{QStringLiteral("0 ")});

    tap(germanKeys.centre(QStringLiteral("language")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    tap(germanKeys.centre(QStringLiteral("language:en_US")));
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter ") + layoutKey
                                + QStringLiteral(" en_US"), 10000));
    hide();
}

void TestEndToEnd::nfcTagIsTypedWhenEmulationIsOn_data()
{
    QTest::addColumn<QString>("emulation");
    QTest::addColumn<bool>("typed");
    QTest::newRow("on") << "true" << true;
    QTest::newRow("off") << "false" << false;
}

void TestEndToEnd::nfcTagIsTypedWhenEmulationIsOn()
{
    QFETCH(QString, emulation);
    QFETCH(bool, typed);
    show();
    QVERIFY(standIn.command(QStringLiteral("set ") + autostartKey + QLatin1Char(' ') + emulation));
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1B2C3"}})")));
    if (typed) {
        QCOMPARE(commits(1), QStringList{QStringLiteral("0 04A1B2C3")});
    } else {
        // Something typed afterwards arrives, and nothing before it.
        tap(QStringLiteral("a"));
        QCOMPARE(commits(1), QStringList{QStringLiteral("0 a")});
    }
    QVERIFY(!log.join('\n').contains(QLatin1String("04A1B2C3")));
    hide();
}

void TestEndToEnd::hideKeyTellsCompositor()
{
    show();
    tap(QStringLiteral("hide"));
    QVERIFY(compositor.waitForEvent(QStringLiteral("deactivate")));
    hide();
}

void TestEndToEnd::typesWithoutServiceAndPicksUpLayoutsLater()
{
    stopKeyboard();
    standIn.stop();
    QVERIFY(startKeyboard());
    QVERIFY(log.contains(QStringLiteral("tovi.keyboard.panel: Rescheduling update")));

    show();
    tap(QStringLiteral("a"));
    QCOMPARE(commits(1), QStringList{QStringLiteral("0 a")});
    hide();

    QVERIFY(standIn.start({{layoutKey, QStringLiteral("it_IT")},
                           {activeLayoutsKey, QStringLiteral("it_IT,en_US")}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    // The next retry (every 3 s) or the service check of the NFC thread
    // connects; the next show brings the layouts in.
    QVERIFY(waitForLog(QStringLiteral("tovi.keyboard.settings: Locale:  \"it_IT\"")));
    show();
    QVERIFY(waitForLog(
        QStringLiteral("tovi.keyboard.settings: Active locales:  (\"it_IT\", \"en_US\")")));
    tap(QStringLiteral("s"));
    QCOMPARE(commits(1), QStringList{QStringLiteral("0 s")});
    hide();
}

void TestEndToEnd::fieldFocusedBeforeStartGetsKeyboard()
{
    stopKeyboard();
    QProcess editor;
    editor.setProcessEnvironment(compositor.clientEnvironment());
    editor.start(QStringLiteral("weston-editor"), QStringList());
    QVERIFY(editor.waitForStarted());
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), nullptr, 10000));
    QVERIFY(compositor.command(QStringLiteral("click 100 100")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("ti_activate")));
    compositor.clearEvents();

    // The activation reaches the keyboard while it is still starting up.
    QVERIFY(startKeyboard());
    QStringList mapped;
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), &mapped, 10000));
    QCOMPARE(mapped.last(), QStringLiteral("1"));
    // The window it kept up for the field maps with the keyboard's strip as
    // its input region already, not the whole screen.
    const QStringList region = mapped.at(7).split(QLatin1Char(','));
    QCOMPARE(region.size(), 4);
    QCOMPARE(region.at(1).toInt() + region.at(3).toInt(), 479);
    QVERIFY(region.at(3).toInt() > 100 && region.at(3).toInt() < 479);
    QVERIFY(compositor.command(QStringLiteral("sync")));

    for (const QString &key : QStringList{"o", "k"})
        tap(key);
    QStringList received;
    for (int i = 0; i < 2; ++i) {
        QStringList args;
        QVERIFY(compositor.waitForEvent(QStringLiteral("ti_commit_string"), &args));
        received.append(args.last());
    }
    QCOMPARE(received, QStringList({"o", "k"}));

    editor.terminate();
    QVERIFY(editor.waitForFinished(5000));
}

void TestEndToEnd::startUpAsksForNoHide_data()
{
    QTest::addColumn<bool>("focusedBefore");
    QTest::addColumn<int>("starts");

    QTest::newRow("field focused before the start") << true << 3;
    // The activation comes a few milliseconds into the start-up, wherever
    // it happens to be then.
    QTest::newRow("field activated once the input method is bound") << false << 12;
}

// The keyboard asks the compositor to hide a field's panel only for the
// operator's hide key. Its virtual keyboard shows and hides Qt's input
// method by itself while it sets up; a field active by then must not hear
// of it (on the platform's compositor the field's panel would go).
void TestEndToEnd::startUpAsksForNoHide()
{
    QFETCH(bool, focusedBefore);
    QFETCH(int, starts);
    stopKeyboard();
    QProcess editor;
    if (focusedBefore) {
        editor.setProcessEnvironment(compositor.clientEnvironment());
        editor.start(QStringLiteral("weston-editor"), QStringList());
        QVERIFY(editor.waitForStarted());
        QVERIFY(compositor.waitForEvent(QStringLiteral("map"), nullptr, 10000));
        QVERIFY(compositor.command(QStringLiteral("click 100 100")));
        QVERIFY(compositor.waitForEvent(QStringLiteral("ti_activate")));
    }

    for (int start = 0; start < starts; ++start) {
        compositor.clearEvents();
        QMetaObject::Connection activateAtBind;
        if (!focusedBefore) {
            activateAtBind = connect(&compositor, &TestCompositor::eventReceived, this, [this](const QString &name) {
                if (name == QLatin1String("im_bound"))
                    QMetaObject::invokeMethod(
                        this, [this] { compositor.command(QStringLiteral("activate")); }, Qt::QueuedConnection);
            });
        }
        QVERIFY(startKeyboard());
        disconnect(activateAtBind);
        QVERIFY(compositor.waitForEvent(QStringLiteral("map"), nullptr, 10000));
        QVERIFY(compositor.command(QStringLiteral("sync")));
        QVERIFY2(!compositor.waitForEvent(QStringLiteral("deactivate"), nullptr, 300),
                 qPrintable(QStringLiteral("start %1 of %2 asked for a hide").arg(start + 1).arg(starts)));
        QCOMPARE(compositor.takeEvents(QStringLiteral("ti_input_panel_state")), QList<QStringList>());
        stopKeyboard();
    }

    if (focusedBefore) {
        editor.terminate();
        QVERIFY(editor.waitForFinished(5000));
    }
    QVERIFY(startKeyboard());
}

void TestEndToEnd::idleKeyboardSleeps_data()
{
    QTest::addColumn<bool>("shown");

    QTest::newRow("shown") << true;
    QTest::newRow("hidden again") << false;
}

// Idle, hidden or shown, the keyboard's threads sleep: nothing of its own
// (a timer, a blink, a polling loop) wakes them. Counted as the kernel
// counts a thread's wake-ups (its voluntary context switches: a thread
// that went to sleep; being preempted while awake, which a loaded machine
// does often, is no wake-up), over three seconds in which the keyboard
// was woken twice a second by a blink and five times by the NFC thread.
void TestEndToEnd::idleKeyboardSleeps()
{
    QFETCH(bool, shown);
    show();
    if (!shown)
        hide();
    QVERIFY(compositor.command(QStringLiteral("sync")));

    const auto wakeUps = [this] {
        QMap<QString, qint64> perThread;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(keyboard.processId());
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            qint64 switches = 0;
            QString name;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Name:"))
                    name = QString::fromUtf8(line.mid(5).trimmed());
                else if (line.startsWith("voluntary_ctxt_switches:"))
                    switches += line.split(':').last().trimmed().toLongLong();
            }
            perThread.insert(name + QLatin1Char(' ') + task, switches);
        }
        return perThread;
    };
    // Whatever the show set off settles first (its settings read and, after
    // a start, the virtual keyboard loading its layouts): a whole second
    // without a wake-up, within fifteen. A keyboard that never rests is
    // measured all the same.
    QMap<QString, qint64> before = wakeUps();
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 15000) {
        QTest::qWait(1000);
        const QMap<QString, qint64> now = wakeUps();
        const bool quiet = now == before;
        before = now;
        if (quiet)
            break;
    }
    QTest::qWait(3000);
    const QMap<QString, qint64> after = wakeUps();

    QStringList woken;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const qint64 times = it.value() - before.value(it.key());
        // One for the NFC thread's service check, every ten seconds.
        if (times > 1)
            woken << QStringLiteral("%1: %2").arg(it.key()).arg(times);
    }
    QVERIFY2(woken.isEmpty(), qPrintable(woken.join(QStringLiteral(", "))));
    if (shown)
        hide();
}

void TestEndToEnd::quitUnmapsTheKeyboardFirst()
{
    // Stopped (SIGTERM) while a field is being edited: the window goes
    // before the input method, while the keyboard is still connected, so no
    // compositor is left with its last frame.
    stopKeyboard();
    QVERIFY(startKeyboard());
    compositor.clearEvents();
    show();
    QStringList order;
    QObject listener;
    connect(&compositor, &TestCompositor::eventReceived, &listener, [&order](const QString &name) {
        if (name == QLatin1String("unmap") || name == QLatin1String("destroy")
            || name == QLatin1String("im_unbound"))
            order << name;
    });
    keyboard.terminate();
    QVERIFY(keyboard.waitForFinished(5000));
    QCOMPARE(keyboard.exitStatus(), QProcess::NormalExit);
    QCOMPARE(keyboard.exitCode(), 0);
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_unbound")));
    QCOMPARE(order, QStringList({"unmap", "destroy", "im_unbound"}));
    QVERIFY(startKeyboard());
}

void TestEndToEnd::compositorGoingAwayEndsKeyboardCleanly()
{
    // Qt ends the process when its display connection breaks; the NFC
    // thread must not be left running into the process's teardown.
    QVERIFY(keyboard.state() == QProcess::Running);
    compositor.stop();
    QVERIFY(keyboard.waitForFinished(15000));
    QCOMPARE(keyboard.exitStatus(), QProcess::NormalExit);
    QCOMPARE(keyboard.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"

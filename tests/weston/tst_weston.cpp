// The shipped keyboard as the input method of a stock Weston 10, which
// speaks only the published input-method protocol: Weston runs nested in the
// test compositor (whose taps become Weston's touches), with the stand-in
// platform service on a private system bus and tovi-test-textclient as the
// application whose fields are typed into.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"
#include "testtextclient.h"
#include "westonsession.h"

#include <QImage>
#include <functional>
#include <QtTest>

using namespace KuvaParameters;

namespace {

// The keyboard's background; the text client's window is white.
bool isKeyboard(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isApplication(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// Not our child, so no exit status: it has ended when it is gone or a
// zombie waiting for whoever inherited it.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end < 0 || text.mid(end + 2, 1) != "Z";
}

} // namespace

class TestWeston : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void todaysModeLosesTheFieldOnWeston();
    void typing_data();
    void typing();
    void hideKeyKeepsKeyboardAndNextFocusBringsItBack();
    void touchAboveKeyboardReachesApplication();
    void nfcTagIsTyped_data();
    void nfcTagIsTyped();
    void layoutComesFromTheService();
    void largeDisplayNarrowsKeyboard();
    void keyboardEndsWithWeston();
    void launcherOnPanelCompositorIsTodaysKeyboard();

private:
    bool startSession(const QString &inputMethod,
                      const QProcessEnvironment &extra = QProcessEnvironment());
    bool focus(const QString &field);
    // Where a key is on Weston's output: Weston puts the keyboard's window
    // at the bottom edge.
    QPoint onWeston(const KeyMap &map, const QString &key) const;
    bool tapKey(const QString &key);
    // The keyboard's top edge on Weston's output.
    int keyboardTop() const;
    bool typeKeys(const QStringList &keys);
    bool waitForKeyboard();
    bool waitForNoKeyboard();
    // The screen once Weston's panel animation has ended and `shows` holds.
    QImage settledScreen(const std::function<bool(const QImage &)> &shows);
    QString screenshotPath(const QString &name) const;
    void failWithLogs();

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor outer;
    WestonSession weston{outer};
    TestTextClient client;
    // The stand-in's English layout on the 800x480 output, not large.
    KeyMap keys;
};

void TestWeston::initTestCase()
{
    keys = KeyMap::load();
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("en_US")},
                           {activeLayoutsKey, QStringLiteral("en_US")},
                           {autostartKey, QStringLiteral("true")}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    // Room for Weston's window with its frame around the 800x480 output.
    QVERIFY(outer.start(QSize(1024, 600)));
}

void TestWeston::cleanupTestCase()
{
    outer.stop();
    standIn.stop();
    bus.stop();
}

void TestWeston::init()
{
    QVERIFY(standIn.command(QStringLiteral("set ") + layoutKey + QStringLiteral(" en_US")));
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey + QStringLiteral(" en_US")));
    QVERIFY(standIn.command(QStringLiteral(R"(info {"video":{"inches":10}})")));
}

void TestWeston::cleanup()
{
    if (QTest::currentTestFailed())
        failWithLogs();
    client.stop();
    weston.stop();
    // Weston's clients are not ours to wait for; a sanitizer report of the
    // keyboard shows in their output (which ends once Weston has).
    const QString output = weston.clientOutput().join(QLatin1Char('\n'));
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "WARNING: ThreadSanitizer"})
        QVERIFY2(!output.contains(QLatin1String(report)), qPrintable(output));
}

void TestWeston::failWithLogs()
{
    qWarning().noquote() << "text client:\n" << client.lines().join(QLatin1Char('\n'));
    qWarning().noquote() << "Weston's clients:\n" << weston.clientOutput().join(QLatin1Char('\n'));
    qWarning().noquote() << "Weston:\n" << weston.westonLog();
    weston.saveScreenshot(screenshotPath(QStringLiteral("failed-%1")
                                             .arg(QString::fromLatin1(QTest::currentTestFunction()))));
}

bool TestWeston::startSession(const QString &inputMethod, const QProcessEnvironment &extra)
{
    // Weston activates only the fields focused after its input method has
    // bound; the keyboard says "Started" once it has.
    return weston.start(inputMethod, extra)
           && weston.waitForClientOutput(QStringLiteral("tovi.keyboard.keyboard: Started"))
           && client.start(weston.clientEnvironment());
}

QString TestWeston::screenshotPath(const QString &name) const
{
    return QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name);
}

bool TestWeston::focus(const QString &field)
{
    return weston.tap(client.centre(field))
           && client.waitForLine(field + QStringLiteral(" enter"));
}

QPoint TestWeston::onWeston(const KeyMap &map, const QString &key) const
{
    const int windowTop = WestonSession::OutputHeight - map.window().height();
    return (map.centre(key) + QPointF(0, windowTop)).toPoint();
}

int TestWeston::keyboardTop() const
{
    return int(keys.keyboard().top()) + WestonSession::OutputHeight - keys.window().height();
}

bool TestWeston::tapKey(const QString &key)
{
    if (!keys.contains(key)) {
        qWarning() << "no key" << key << "in the key map";
        return false;
    }
    return weston.tap(onWeston(keys, key));
}

bool TestWeston::typeKeys(const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!tapKey(key))
            return false;
    }
    return true;
}

bool TestWeston::waitForKeyboard()
{
    // Weston slides the panel in: it is in place when its top edge is, and
    // the keys answer touches from then on.
    const int top = keyboardTop();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        const QImage screen = weston.screenshot();
        if (!screen.isNull() && isKeyboard(screen.pixel(5, top))
            && isApplication(screen.pixel(5, top - 1)))
            return true;
        QSignalSpy output(&outer, &TestCompositor::eventReceived);
        output.wait(50);
    }
    qWarning() << "the keyboard did not show";
    return false;
}

bool TestWeston::waitForNoKeyboard()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        const QImage screen = weston.screenshot();
        if (!screen.isNull() && isApplication(screen.pixel(5, keyboardTop()))
            && isApplication(screen.pixel(400, WestonSession::OutputHeight - 2)))
            return true;
        QSignalSpy output(&outer, &TestCompositor::eventReceived);
        output.wait(50);
    }
    qWarning() << "the keyboard did not hide";
    return false;
}

QImage TestWeston::settledScreen(const std::function<bool(const QImage &)> &shows)
{
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    while (clock.elapsed() < 15000) {
        const QImage screen = weston.screenshot();
        if (!screen.isNull() && screen == previous && shows(screen))
            return screen;
        previous = screen;
        // Long enough for a frame of an animation to change the screen.
        QSignalSpy output(&outer, &TestCompositor::eventReceived);
        output.wait(50);
    }
    qWarning() << "the screen did not settle";
    return QImage();
}

void TestWeston::todaysModeLosesTheFieldOnWeston()
{
    // The program itself, as on the panel's own compositor: an ordinary
    // window, which Weston focuses when it maps, taking the field's focus.
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_BINARY), env));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(client.waitForLine(QStringLiteral("keyboard_leave")));
    QVERIFY(client.waitForLine(QStringLiteral("left leave")));
    QVERIFY(weston.saveScreenshot(screenshotPath(QStringLiteral("weston-default-mode"))));

    // The keyboard hid again at once: a tap on a key lands in the application.
    const QPoint h = onWeston(keys, QStringLiteral("h"));
    QVERIFY(weston.tap(h));
    QVERIFY(client.waitForLine(QStringLiteral("touch %1 %2").arg(h.x()).arg(h.y())));
    QVERIFY(!client.lines().contains(QStringLiteral("left commit_string 0 h")));
}

void TestWeston::typing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");

    QTest::newRow("word") << QStringList{"h", "e", "l", "l", "o"} << "hello";
    QTest::newRow("space") << QStringList{"o", "k", "space", "a"} << "ok\\sa";
    QTest::newRow("correction") << QStringList{"c", "x", "backspace", "v"} << "cv";
}

void TestWeston::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());

    QVERIFY(typeKeys(keys));
    QVERIFY(client.waitForLine(QStringLiteral("left text ") + text));
    // Return goes as a key, pressed and released.
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^left keysym \\d+ \\d+ 65293 1 0$"))));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^left keysym \\d+ \\d+ 65293 0 0$"))));
    if (QByteArray(QTest::currentDataTag()) == "word")
        QVERIFY(weston.saveScreenshot(screenshotPath(QStringLiteral("weston-input-panel-typing"))));

    // The keyboard never took the focus from the application or its field.
    QVERIFY(!client.lines().contains(QStringLiteral("keyboard_leave")));
    QVERIFY(!client.lines().contains(QStringLiteral("left leave")));
}

void TestWeston::hideKeyKeepsKeyboardAndNextFocusBringsItBack()
{
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    const qint64 pid = weston.inputMethodPid();
    QVERIFY(pid > 0);

    QVERIFY(tapKey(QStringLiteral("hide")));
    QVERIFY(waitForNoKeyboard());
    // Weston would have disconnected a keyboard sending it the added request.
    QTRY_VERIFY(weston.clientOutput().join(QLatin1Char('\n')).contains(
        QLatin1String("tovi.keyboard.wayland: INPUT Panel onVisbileChanged. HIDE")));
    QCOMPARE(weston.inputMethodPid(), pid);
    QCOMPARE(weston.inputMethodLaunches(), 1);
    // The field stays focused; only the keyboard is out of the way.
    QVERIFY(!client.lines().contains(QStringLiteral("left leave")));

    // The next field brings it back, and so does the first one again.
    QVERIFY(focus(QStringLiteral("right")));
    QVERIFY(waitForKeyboard());
    QVERIFY(tapKey(QStringLiteral("o")));
    QVERIFY(client.waitForLine(QStringLiteral("right text o")));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    QVERIFY(tapKey(QStringLiteral("k")));
    QVERIFY(client.waitForLine(QStringLiteral("left text k")));

    QCOMPARE(weston.inputMethodPid(), pid);
    QVERIFY(!client.lines().contains(QStringLiteral("keyboard_leave")));
}

void TestWeston::touchAboveKeyboardReachesApplication()
{
    // The keyboard's window covers the output; its input region is the
    // keyboard strip, so the fields above it still take touches.
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    QVERIFY(focus(QStringLiteral("right")));
    QVERIFY(client.lines().contains(QStringLiteral("left leave")));
    QVERIFY(waitForKeyboard());
    QVERIFY(tapKey(QStringLiteral("a")));
    QVERIFY(client.waitForLine(QStringLiteral("right text a")));
}

void TestWeston::nfcTagIsTyped_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("keyboard shown") << false;
    // The operator put the keyboard away; the field still has the focus.
    QTest::newRow("keyboard hidden with its hide key") << true;
}

void TestWeston::nfcTagIsTyped()
{
    QFETCH(bool, hidden);
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    if (hidden) {
        QVERIFY(tapKey(QStringLiteral("hide")));
        QVERIFY(waitForNoKeyboard());
    }
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1B2C3"}})")));
    QVERIFY(client.waitForLine(QStringLiteral("left text 04A1B2C3")));
    QVERIFY(!weston.clientOutput().join(QLatin1Char('\n')).contains(QLatin1String("04A1B2C3")));
}

void TestWeston::layoutComesFromTheService()
{
    // The keyboard reads the layouts when it shows: German has ü.
    QVERIFY(standIn.command(QStringLiteral("set ") + layoutKey + QStringLiteral(" de_DE")));
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey
                            + QStringLiteral(" de_DE,en_US")));
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    KeyMap::Options german;
    german.locale = QStringLiteral("de_DE");
    german.locales = QStringList{QStringLiteral("de_DE"), QStringLiteral("en_US")};
    QVERIFY(weston.tap(onWeston(KeyMap::load(german), QStringLiteral("ü"))));
    QVERIFY(client.waitForLine(QStringLiteral("left text \\xc3\\xbc")));
}

void TestWeston::largeDisplayNarrowsKeyboard()
{
    // Over 14 inches the keyboard takes the middle four fifths of the width;
    // the sides show the application.
    QVERIFY(standIn.command(QStringLiteral(R"(info {"video":{"inches":15}})")));
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    const int bottom = WestonSession::OutputHeight - 2;
    const QImage screen = settledScreen(
        [bottom](const QImage &image) { return isKeyboard(image.pixel(400, bottom)); });
    QVERIFY(!screen.isNull());
    QVERIFY(isApplication(screen.pixel(40, bottom)));
    QVERIFY(isKeyboard(screen.pixel(100, bottom)));
    QVERIFY(isKeyboard(screen.pixel(700, bottom)));
    QVERIFY(isApplication(screen.pixel(760, bottom)));
}

void TestWeston::keyboardEndsWithWeston()
{
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    const qint64 pid = weston.inputMethodPid();
    QVERIFY(pid > 0);
    client.stop();
    QVERIFY(weston.stop());
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 15000);
}

void TestWeston::launcherOnPanelCompositorIsTodaysKeyboard()
{
    // A compositor like the panel's: no input panel, but the added request.
    // Through the launcher the keyboard is an ordinary window there, and its
    // hide key sends the request, as without the launcher.
    TestCompositor panelCompositor;
    QVERIFY(panelCompositor.start(QSize(800, 480)));
    QProcessEnvironment env = panelCompositor.clientEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "QT_WAYLAND_SHELL_INTEGRATION"})
        env.remove(QString::fromLatin1(name));
    QProcess keyboard;
    keyboard.setProcessEnvironment(env);
    keyboard.setProcessChannelMode(QProcess::MergedChannels);
    keyboard.start(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL), QStringList());
    QVERIFY(keyboard.waitForStarted());
    QVERIFY(panelCompositor.waitForEvent(QStringLiteral("im_bound"), nullptr, 15000));

    QVERIFY(panelCompositor.command(QStringLiteral("activate")));
    QStringList mapped;
    QVERIFY(panelCompositor.waitForEvent(QStringLiteral("map"), &mapped, 15000));
    QCOMPARE(mapped.at(1), QStringLiteral("tovi_keyboard"));
    QCOMPARE(mapped.last(), QStringLiteral("1"));
    QVERIFY(panelCompositor.command(QStringLiteral("sync")));
    // That compositor puts the window at its top left corner.
    const QPointF hide = keys.centre(QStringLiteral("hide"));
    QVERIFY(panelCompositor.command(QStringLiteral("tap %1 %2").arg(hide.x()).arg(hide.y())));
    const bool sent = panelCompositor.waitForEvent(QStringLiteral("deactivate"));

    keyboard.terminate();
    QVERIFY(keyboard.waitForFinished(10000));
    const QString output = QString::fromUtf8(keyboard.readAll());
    QVERIFY2(sent, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("The compositor offers no zwp_input_panel_v1")),
             qPrintable(output));
}

QTEST_MAIN(TestWeston)
#include "tst_weston.moc"

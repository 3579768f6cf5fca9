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

#include <signal.h>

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
    void restoreHandleBringsKeyboardBack();
    void touchBesideRestoreHandleReachesApplication();
    void touchAboveKeyboardReachesApplication();
    void nfcTagIsTyped_data();
    void nfcTagIsTyped();
    void layoutComesFromTheService();
    void largeDisplayNarrowsKeyboard();
    void keyboardEndsWithWeston();
    void respawnedKeyboardComesWithTheNextFocus();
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
    // The keyboard gone and its restore handle at the bottom edge.
    bool waitForHandle();
    // The handle on Weston's output.
    QRect handle() const;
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
    // With a keyboard running, until it has the field too: Weston has
    // started showing its panel by then (it slides in anew on every focus
    // move), so that waitForKeyboard() cannot take the frame from before.
    const QRegularExpression fieldActive(QStringLiteral("tovi.keyboard.wayland: Field \\d+ active$"));
    const auto activations = [this, &fieldActive] { return weston.clientOutput().filter(fieldActive).size(); };
    const bool keyboardRuns = weston.inputMethodPid() > 0;
    const int before = activations();
    if (!weston.tap(client.centre(field)) || !client.waitForLine(field + QStringLiteral(" enter")))
        return false;
    if (keyboardRuns && !QTest::qWaitFor([&] { return activations() > before; }, 15000)) {
        qWarning() << "the keyboard did not take the field" << field;
        return false;
    }
    return true;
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
    // the keys answer touches from then on. Seen so twice, a tenth of a
    // second apart: a loaded machine can still show the frame from before.
    const int top = keyboardTop();
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer inPlace;
    while (clock.elapsed() < 15000) {
        const QImage screen = weston.screenshot();
        const bool placed = !screen.isNull() && isKeyboard(screen.pixel(5, top))
                            && isApplication(screen.pixel(5, top - 1));
        if (!placed)
            inPlace.invalidate();
        else if (!inPlace.isValid())
            inPlace.start();
        else if (inPlace.elapsed() >= 100)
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

QRect TestWeston::handle() const
{
    const int windowTop = WestonSession::OutputHeight - keys.window().height();
    return keys.handle().translated(0, windowTop).toRect();
}

bool TestWeston::waitForHandle()
{
    // The handle's black body beside its glyph, the application around it;
    // the keyboard's strip shows the application again.
    const QRect h = handle();
    const QPoint body(h.left() + 6, h.center().y());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        const QImage screen = weston.screenshot();
        if (!screen.isNull() && isKeyboard(screen.pixel(body))
            && isApplication(screen.pixel(h.left() - 3, body.y()))
            && isApplication(screen.pixel(h.right() + 3, body.y()))
            && isApplication(screen.pixel(400, h.top() - 3))
            && isApplication(screen.pixel(5, keyboardTop()))
            && isApplication(screen.pixel(5, WestonSession::OutputHeight - 2)))
            return true;
        QSignalSpy output(&outer, &TestCompositor::eventReceived);
        output.wait(50);
    }
    qWarning() << "the restore handle did not show";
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
    // Its own hide sent the added request, which ends its connection;
    // Weston starts it again (six such deaths in ten seconds, and it stops).
    QVERIFY(weston.waitForClientOutput(QStringLiteral("invalid method 14, object zwp_input_method_context_v1")));
    QTRY_COMPARE_WITH_TIMEOUT(weston.inputMethodLaunches(), 2, 15000);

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
    // Key symbols sent, each pressed and released, before Return.
    QTest::addColumn<QStringList>("keysyms");

    QTest::newRow("word") << QStringList{"h", "e", "l", "l", "o"} << "hello" << QStringList();
    QTest::newRow("space") << QStringList{"o", "k", "space", "a"} << "ok\\sa" << QStringList();
    // Backspace as the field's own key: Weston and KWin pass a deletion on
    // to text-input fields wrongly.
    QTest::newRow("correction") << QStringList{"c", "x", "backspace", "v"} << "cv"
                                << QStringList{"65288"};
}

void TestWeston::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(QStringList, keysyms);
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());

    QVERIFY(typeKeys(keys));
    QVERIFY(client.waitForLine(QStringLiteral("left text ") + text));
    QStringList sent;
    for (const QString &line : client.lines()) {
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("^left keysym \\d+ \\d+ (\\d+) ([01]) 0$")).match(line);
        if (key.hasMatch())
            sent << key.captured(1) + (key.captured(2) == QLatin1String("1") ? " pressed" : " released");
        QVERIFY2(!line.startsWith(QLatin1String("left delete_surrounding_text")), qPrintable(line));
    }
    QStringList expected;
    for (const QString &sym : keysyms)
        expected << sym + QStringLiteral(" pressed") << sym + QStringLiteral(" released");
    QCOMPARE(sent, expected);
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
    QVERIFY(waitForHandle());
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

void TestWeston::restoreHandleBringsKeyboardBack()
{
    // A single field, or a maximized application: nothing else would bring
    // the keyboard back, since tapping the field that has the focus tells
    // Weston's input method nothing.
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    QVERIFY(typeKeys({QStringLiteral("o")}));
    QVERIFY(client.waitForLine(QStringLiteral("left text o")));
    QVERIFY(tapKey(QStringLiteral("hide")));
    QVERIFY(waitForHandle());
    QVERIFY(weston.saveScreenshot(screenshotPath(QStringLiteral("weston-restore-handle"))));

    // Tapping the focused field does nothing for the keyboard...
    QVERIFY(weston.tap(client.centre(QStringLiteral("left"))));
    QVERIFY(client.waitForLine(QStringLiteral("touch %1 %2")
                                   .arg(client.centre(QStringLiteral("left")).x())
                                   .arg(client.centre(QStringLiteral("left")).y())));
    QVERIFY(waitForHandle());
    // ... the handle brings it back, for the same field, with one tap.
    QVERIFY(weston.tap(handle().center()));
    QVERIFY(waitForKeyboard());
    QVERIFY(weston.saveScreenshot(screenshotPath(QStringLiteral("weston-restored"))));
    QVERIFY(typeKeys({QStringLiteral("k"), QStringLiteral("backspace"), QStringLiteral("k")}));
    QVERIFY(client.waitForLine(QStringLiteral("left text ok")));
    QVERIFY(!client.lines().contains(QStringLiteral("left leave")));
    QVERIFY(!client.lines().contains(QStringLiteral("keyboard_leave")));
    // The handle was no touch for the application.
    const QString onHandle = QStringLiteral("touch %1 %2").arg(handle().center().x()).arg(handle().center().y());
    QVERIFY(!client.lines().contains(onHandle));
    QCOMPARE(weston.inputMethodLaunches(), 1);
}

void TestWeston::touchBesideRestoreHandleReachesApplication()
{
    // The handle takes touches only on itself: where the keys were, the
    // application gets them. Here a touch outside the fields unfocuses
    // the field, and the handle goes with it.
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    QVERIFY(tapKey(QStringLiteral("hide")));
    QVERIFY(waitForHandle());
    const QPoint h = onWeston(keys, QStringLiteral("h"));
    QVERIFY(weston.tap(h));
    QVERIFY(client.waitForLine(QStringLiteral("touch %1 %2").arg(h.x()).arg(h.y())));
    QVERIFY(client.waitForLine(QStringLiteral("left leave")));
    QVERIFY(waitForNoKeyboard());
    const QPoint beside = handle().center() - QPoint(handle().width(), 0);
    QVERIFY(weston.tap(beside));
    QVERIFY(client.waitForLine(QStringLiteral("touch %1 %2").arg(beside.x()).arg(beside.y())));
    QVERIFY(!client.lines().contains(QStringLiteral("left commit_string 0 h")));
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
    // Weston makes no room for the keyboard: the maximized application
    // keeps its size (one layout, the first), and its lower part is under
    // the keys.
    QCOMPARE(client.lines().filter(QRegularExpression(QStringLiteral("^field left "))).size(), 1);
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
        QVERIFY(waitForHandle());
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

void TestWeston::respawnedKeyboardComesWithTheNextFocus()
{
    // Weston starts a crashed keyboard again but activates no field for it
    // until the focus moves: the new keyboard must not cover the
    // application meanwhile, and must serve the next field.
    QVERIFY(startSession(QStringLiteral(TOVI_KEYBOARD_INPUT_PANEL)));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    const qint64 crashed = weston.inputMethodPid();
    QVERIFY(crashed > 0);
    // Gone without a word, as Weston sees a crash; unlike SIGSEGV, no
    // sanitizer catches it and reports it as a fault of the keyboard.
    ::kill(pid_t(crashed), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(weston.inputMethodLaunches() == 2, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(weston.inputMethodPid() > 0 && weston.inputMethodPid() != crashed, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(weston.clientOutput().filter(QStringLiteral("tovi.keyboard.keyboard: Started")).size()
                                 == 2,
                             15000);
    QVERIFY(waitForNoKeyboard());

    // Tapping the field that kept the focus activates nothing on Weston.
    QVERIFY(weston.tap(client.centre(QStringLiteral("left"))));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^touch "))));
    const QString shown = QStringLiteral("activate(bool) active: true");
    QVERIFY(!QTest::qWaitFor([&] { return weston.clientOutput().filter(shown).size() > 1; }, 1000));
    QVERIFY(waitForNoKeyboard());

    // A touch outside the field and one on it: the keyboard is back.
    const QPoint outside = onWeston(keys, QStringLiteral("h"));
    QVERIFY(weston.tap(outside));
    QVERIFY(client.waitForLine(QStringLiteral("left leave")));
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(waitForKeyboard());
    QVERIFY(tapKey(QStringLiteral("k")));
    QVERIFY(client.waitForLine(QStringLiteral("left text k")));
    QCOMPARE(weston.inputMethodLaunches(), 2);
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

// The shipped keyboard on a stock sway 1.7, which speaks input-method v2,
// the virtual keyboard and the layer shell, and no input-method v1: sway
// runs nested in the test compositor (whose clicks reach it as its
// pointer), as an unprivileged user, with the stand-in platform service on
// a private system bus. The applications are real text-input v3 clients:
// zenity (GTK 3), which prints what its entry holds on Return, and foot.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "swaysession.h"
#include "testcompositor.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace KuvaParameters;

namespace {

const QRegularExpression shown(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: true"));
const QRegularExpression hidden(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: false"));
const QRegularExpression committed(QStringLiteral("tovi.keyboard.wayland: Committed \\d+ bytes to field"));
const QRegularExpression typedAsKeys(
    QStringLiteral("tovi.keyboard.wayland: Typed (\\d+) of \\1 characters as keys to field \\d+$"));
const QRegularExpression keyUp(QStringLiteral("tovi.keyboard.wayland: Key up$"));
const QRegularExpression fieldActive(QStringLiteral("tovi.keyboard.wayland: Field \\d+ active$"));

// The keyboard's log line for a field's text of that many bytes.
QRegularExpression reported(int bytes)
{
    return QRegularExpression(QStringLiteral("tovi.keyboard.wayland: Field \\d+ text: %1 bytes").arg(bytes));
}

// The keyboard's background; GTK's windows are light grey.
bool isKeyboard(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isApplication(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
}

// zenity's entry, in a window of its own at the left edge of sway's output
// (or alone); the second window tiles to the right half.
const QPoint leftEntry(200, 54);
const QPoint rightEntry(600, 54);

// What the keyboard's log says it committed for the field of the first key
// that went down: how many commits, and how many of them after it had
// heard of that field's deactivation.
struct CommitsForPressField
{
    int sent = 0;
    int afterDeactivation = 0;
};

CommitsForPressField commitsForPressField(const QStringList &log)
{
    static const QRegularExpression keyDown(QStringLiteral("Key down in field (\\d+)$"));
    CommitsForPressField commits;
    QString field;
    bool left = false;
    for (const QString &line : log) {
        if (field.isEmpty()) {
            field = keyDown.match(line).captured(1);
            continue;
        }
        if (line.endsWith(QStringLiteral("Field %1 inactive").arg(field)))
            left = true;
        else if (committed.match(line).hasMatch() && line.endsWith(QStringLiteral(" field ") + field)) {
            ++commits.sent;
            if (left)
                ++commits.afterDeactivation;
        }
    }
    return commits;
}

} // namespace

class TestSway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typing_data();
    void typing();
    void terminalGetsLettersAndKeys();
    void contentType_data();
    void contentType();
    void focusMovesWithinAnApplication();
    void keyHeldWhileTheFocusMovesGoesNowhere_data();
    void keyHeldWhileTheFocusMovesGoesNowhere();
    void nfcTagIsTyped();
    void focusMovesBetweenApplications();
    void applicationMakesRoomForTheKeyboard_data();
    void applicationMakesRoomForTheKeyboard();
    void layoutComesFromTheService();
    void secondInputMethodIsUnavailable();
    void keyboardEndsWithSway();
    void terminatedKeyboardFreesTheSeat();
    void chromium_data();
    void chromium();
    void commitSerialCountsDoneEvents();
    void layerChoice_data();
    void layerChoice();
    void surfaceFollowsTheOutputSize_data();
    void surfaceFollowsTheOutputSize();
    void surfaceIsAsTallAsTheKeyboardNeeds_data();
    void surfaceIsAsTallAsTheKeyboardNeeds();

private:
    QProcess *startZenity(const QStringList &args);
    // The GTK form of gtkfields.py with these NAME:PURPOSE fields.
    QProcess *startForm(const QStringList &fields);
    // Clicks the entry of an application that does not have the focus, and
    // waits until its field, holding `bytes` bytes, has reported its text.
    bool focus(const QPoint &entry, int bytes);
    QPoint onSway(const KeyMap &map, const QString &key) const;
    int keyboardTop(const KeyMap &map) const;
    bool tapKey(const QString &key, const KeyMap &map);
    bool tapKey(const QString &key) { return tapKey(key, keys); }
    bool typeKeys(const QStringList &names);
    // Types letters and waits until each has left for the field.
    bool typeInto(const QStringList &letters);
    // The keyboard says it is shown and sway shows it, its top edge where
    // the key map has it.
    bool waitForKeyboard(const KeyMap &map, int timeoutMs = 15000);
    bool waitForKeyboard() { return waitForKeyboard(keys); }
    // sway shows the keyboard, whether it came up just now or stayed up.
    bool keyboardOnScreen(const KeyMap &map);
    bool waitForNoKeyboard(const KeyMap &map);
    // What zenity printed when it ended (on Return).
    QString zenityResult(QProcess *zenity);
    // Chromium showing textfield.html, its field focused and holding
    // `value` (see the page), `start` once the page has set it; with
    // --enable-wayland-ime when `ime`. True once the keyboard is up;
    // `heard` tells whether the keyboard has the field's text, cursor and
    // selection as the page set them.
    bool startChromium(bool ime, const QString &value, const QString &start, bool *heard);
    // The value of textfield.html's field, as its window's title shows it;
    // null while no such window is there.
    QString pageValue() const;
    QString screenshotPath(const QString &name) const;
    // The keyboard started on a display of that size, and its key map
    // there; an invalid map if it did not start.
    KeyMap startKeyboardForDisplay(int inches);

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor outer;
    SwaySession sway{outer};
    // The stand-in's English layout on sway's 800x480 output, not large.
    KeyMap keys;
};

void TestSway::initTestCase()
{
    keys = KeyMap::load();
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("en_US")},
                           {activeLayoutsKey, QStringLiteral("en_US")},
                           {autostartKey, QStringLiteral("true")}},
                          systemInfo(10)));
    QVERIFY(outer.start(QSize(1024, 600)));
}

void TestSway::cleanupTestCase()
{
    outer.stop();
    standIn.stop();
    bus.stop();
}

void TestSway::init()
{
    QVERIFY(standIn.command(QStringLiteral("set ") + layoutKey + QStringLiteral(" en_US")));
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey + QStringLiteral(" en_US")));
    QVERIFY(standIn.command(QStringLiteral("info ") + systemInfo(10)));
    QVERIFY(sway.start());
    // sway activates only fields focused after the input method is there:
    // the keyboard starts first, the applications after it.
    QVERIFY(sway.startKeyboard());
}

void TestSway::cleanup()
{
    if (QTest::currentTestFailed())
        sway.reportFailure(screenshotPath(QStringLiteral("failed-%1")
                                              .arg(QString::fromLatin1(QTest::currentTestFunction()))));
    sway.stop();
    const QString report = sway.sanitizerReport();
    if (!report.isEmpty())
        qWarning().noquote() << report;
    QVERIFY2(report.isEmpty(), "a sanitizer reported an error in the keyboard");
}

QString TestSway::screenshotPath(const QString &name) const
{
    return QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name);
}

QProcess *TestSway::startZenity(const QStringList &args)
{
    return sway.startClient(QStringLiteral("zenity"), args);
}

QProcess *TestSway::startForm(const QStringList &fields)
{
    // A copy the session's user can read, wherever the sources are.
    const QString script = sway.writableFile(QStringLiteral("gtkfields.py"));
    QFile::remove(script);
    if (!QFile::copy(QStringLiteral(TOVI_GTKFIELDS), script))
        qWarning() << "cannot copy" << TOVI_GTKFIELDS;
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    return sway.startClient(QStringLiteral("python3"), QStringList{script} + fields);
}

bool TestSway::focus(const QPoint &entry, int bytes)
{
    sway.skipKeyboardLog();
    return sway.tap(entry) && sway.waitForKeyboardLog(reported(bytes));
}

QPoint TestSway::onSway(const KeyMap &map, const QString &key) const
{
    // The layer surface is anchored to the bottom edge.
    const int windowTop = SwaySession::OutputHeight - map.window().height();
    return (map.centre(key) + QPointF(0, windowTop)).toPoint();
}

int TestSway::keyboardTop(const KeyMap &map) const
{
    return int(map.keyboard().top()) + SwaySession::OutputHeight - map.window().height();
}

bool TestSway::tapKey(const QString &key, const KeyMap &map)
{
    if (!map.contains(key)) {
        qWarning() << "no key" << key << "in the key map";
        return false;
    }
    return sway.tap(onSway(map, key));
}

bool TestSway::typeKeys(const QStringList &names)
{
    for (const QString &key : names) {
        if (!tapKey(key))
            return false;
    }
    return true;
}

bool TestSway::typeInto(const QStringList &letters)
{
    for (const QString &key : letters) {
        sway.skipKeyboardLog();
        if (!tapKey(key) || !sway.waitForKeyboardLog(committed))
            return false;
    }
    return true;
}

bool TestSway::waitForKeyboard(const KeyMap &map, int timeoutMs)
{
    return sway.waitForKeyboardLog(shown, timeoutMs) && keyboardOnScreen(map);
}

bool TestSway::keyboardOnScreen(const KeyMap &map)
{
    const int top = keyboardTop(map);
    const auto up = [this, top] {
        const QImage screen = sway.screenshot();
        // In the middle: a large display narrows the keyboard.
        return !screen.isNull() && isKeyboard(screen.pixel(400, top + 2))
               && !isKeyboard(screen.pixel(400, top - 2));
    };
    if (QTest::qWaitFor(up, 15000))
        return true;
    qWarning() << "sway does not show the keyboard";
    return false;
}

bool TestSway::waitForNoKeyboard(const KeyMap &map)
{
    // Beside the handle, which stays at the bottom centre.
    const int top = keyboardTop(map);
    const int beside = int(map.handle().left()) - 5;
    const auto gone = [this, top, beside] {
        const QImage screen = sway.screenshot();
        return !screen.isNull() && !isKeyboard(screen.pixel(beside, top + 2))
               && !isKeyboard(screen.pixel(beside, SwaySession::OutputHeight - 2));
    };
    if (QTest::qWaitFor(gone, 15000))
        return true;
    qWarning() << "sway still shows the keyboard";
    return false;
}

QString TestSway::zenityResult(QProcess *zenity)
{
    if (!zenity->waitForFinished(15000)) {
        qWarning() << "zenity did not end";
        return QString();
    }
    return QString::fromUtf8(zenity->readAllStandardOutput());
}

void TestSway::typing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");

    QTest::newRow("word") << QStringList{"h", "e", "l", "l", "o"} << "hello";
    QTest::newRow("words") << QStringList{"o", "k", "space", "g", "o"} << "ok go";
    // GTK reports its text: the deletion counts the bytes before the cursor.
    QTest::newRow("correction") << QStringList{"c", "x", "backspace", "v"} << "cv";
    QTest::newRow("backspace at the start") << QStringList{"backspace", "a"} << "a";
}

void TestSway::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QProcess *zenity = startZenity({QStringLiteral("--entry"), QStringLiteral("--text=Name")});
    QVERIFY(waitForKeyboard());

    QVERIFY(typeKeys(keys));
    if (QByteArray(QTest::currentDataTag()) == "words")
        QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-typing"))));
    // Return goes as a key of the virtual keyboard: zenity takes it as OK.
    QVERIFY(tapKey(QStringLiteral("enter")));
    QCOMPARE(zenityResult(zenity), text + QLatin1Char('\n'));
}

void TestSway::terminalGetsLettersAndKeys()
{
    // foot never reports its text: Backspace goes as the key, which the
    // terminal turns into an erase for the shell's read. Its characters go
    // as keys too: foot drops committed text that crosses its report of the
    // cursor, which it sends after each echo, and under load a key tapped
    // right after another one was lost that way.
    QProcess *foot = sway.startClient(
        QStringLiteral("foot"),
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("IFS= read -r line; printf '%s' \"$line\" > '%1'")
             .arg(sway.writableFile(QStringLiteral("typed")))});
    QVERIFY(waitForKeyboard());
    // text-input v3's terminal purpose gets the letters.
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("Content type: hint \\d+ purpose 12 -> letters$"))));

    sway.skipKeyboardLog();
    const QStringList keys{"l", "s", "space", "x", "backspace", "y", "enter"};
    const int releasedBefore = sway.keyboardLog().filter(keyUp).size();
    QVERIFY(typeKeys(keys));
    QVERIFY(foot->waitForFinished(15000));
    QCOMPARE(sway.readFile(QStringLiteral("typed")), QStringLiteral("ls y"));
    // The whole log of the keys, up to the release of the last one.
    QTRY_COMPARE(sway.keyboardLog().filter(keyUp).size(), releasedBefore + keys.size());
    QVERIFY(sway.keyboardLogHas(typedAsKeys));
    QVERIFY(!sway.keyboardLogHas(committed));
}

void TestSway::contentType_data()
{
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<uint>("v1Hint");
    QTest::addColumn<uint>("v1Purpose");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    // Whether the characters go as keys of the keyboard's own virtual
    // keyboard rather than committed.
    QTest::addColumn<bool>("asKeys");

    // text-input v3's PIN, which v1 lacks: the digits pad, and private.
    QTest::newRow("pin") << "pin" << 0x40u << 2u << "digits pad, hidden text"
                         << QStringList{"1", "2", "3", "4"} << "1234" << false;
    QTest::newRow("password") << "password" << 0u << 8u << "letters, hidden text"
                              << QStringList{"s", "e", "c", "r", "e", "t"} << "secret"
                              << false;
    QTest::newRow("phone") << "phone" << 0u << 4u << "dial pad" << QStringList{"5", "5", "0"} << "550" << false;
    // Addresses keep the letters, with what they are written with beside
    // the space bar.
    QTest::newRow("email") << "email" << 0u << 6u << "letters, email" << QStringList{"a", "@", "b", ".", "i", "t"}
                           << "a@b.it" << false;
    QTest::newRow("url") << "url" << 0u << 5u << "letters, url" << QStringList{"a", ":", "/", "/", "b"} << "a://b"
                         << false;
    // Any field of the terminal purpose gets keys, as foot does; GTK's
    // Backspace still deletes, as the field reports its text.
    QTest::newRow("terminal") << "terminal" << 0u << 12u << "letters"
                              << QStringList{"l", "s", "space", "x", "backspace", "y"} << "ls y" << true;
}

void TestSway::contentType()
{
    QFETCH(QString, purpose);
    QFETCH(uint, v1Hint);
    QFETCH(uint, v1Purpose);
    QFETCH(QString, description);
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(bool, asKeys);
    QProcess *form = startForm({QStringLiteral("field:") + purpose});
    KeyMap::Options options;
    options.hint = v1Hint;
    options.purpose = v1Purpose;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    QVERIFY(waitForKeyboard(map));
    QVERIFY(sway.waitForKeyboardLog(
        QRegularExpression(QStringLiteral("Content type: .* -> %1$").arg(QRegularExpression::escape(description)))));
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-content-type-%1").arg(purpose))));

    sway.skipKeyboardLog();
    const int releasedBefore = sway.keyboardLog().filter(keyUp).size();
    for (const QString &key : keys)
        QVERIFY(tapKey(key, map));
    QVERIFY(tapKey(QStringLiteral("enter"), map));
    QVERIFY(form->waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(form->readAllStandardOutput()), QStringLiteral("field %1\n").arg(text));
    QTRY_COMPARE(sway.keyboardLog().filter(keyUp).size(), releasedBefore + keys.size() + 1);
    QCOMPARE(sway.keyboardLogHas(typedAsKeys), asKeys);
    QCOMPARE(sway.keyboardLogHas(committed), !asKeys);
    if (description.contains(QLatin1String("hidden text")))
        QVERIFY(!sway.keyboardLog().join(QLatin1Char('\n')).contains(text));
}

void TestSway::nfcTagIsTyped()
{
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard());
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1B2C3"}})")));
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("string received"))));
    QVERIFY(tapKey(QStringLiteral("enter")));
    QCOMPARE(zenityResult(zenity), QStringLiteral("04A1B2C3\n"));
    QVERIFY(!sway.keyboardLog().join(QLatin1Char('\n')).contains(QLatin1String("04A1B2C3")));
}

void TestSway::focusMovesBetweenApplications()
{
    // Two applications side by side. sway tells the keyboard about a focus
    // move in two steps, the old field's deactivation and then the new
    // field's activation: the keyboard stays up all along. Their texts
    // differ in length, so the log tells which field reported (GTK asks for
    // the keyboard anew whenever sway arranges the screen, too).
    QProcess *left = startZenity({QStringLiteral("--entry"), QStringLiteral("--title=left"),
                                  QStringLiteral("--entry-text=l")});
    QVERIFY(waitForKeyboard());
    QProcess *right = startZenity({QStringLiteral("--entry"), QStringLiteral("--title=right"),
                                   QStringLiteral("--entry-text=rrrr")});
    QVERIFY(sway.waitForKeyboardLog(reported(4)));
    // Tiled side by side above the keyboard.
    const int above = keyboardTop(keys);
    const int half = SwaySession::OutputWidth / 2;
    QTRY_COMPARE(sway.windowRect(QStringLiteral("left")), QRect(0, 0, half, above));
    QTRY_COMPARE(sway.windowRect(QStringLiteral("right")), QRect(half, 0, half, above));

    // Each letter is in before the focus moves on: a letter goes to the
    // field it was pressed in, or nowhere. Where the cursor stands when a
    // window gets the focus is GTK's: after the text in GTK 3, before it in
    // GTK 4 (Debian 13's zenity).
    QVERIFY(focus(leftEntry, 1));
    QVERIFY(typeInto({"b"}));
    QVERIFY(focus(rightEntry, 4));
    QVERIFY(typeInto({"a", "c"}));
    QVERIFY(tapKey(QStringLiteral("enter")));
    const QString rightText = zenityResult(right);
    QVERIFY2(rightText == QLatin1String("rrrrac\n") || rightText == QLatin1String("acrrrr\n"),
             qPrintable(rightText));
    // Back to the first window: Return leaves its text as it is.
    QVERIFY(focus(leftEntry, 2));
    QVERIFY(tapKey(QStringLiteral("enter")));
    const QString leftText = zenityResult(left);
    QVERIFY2(leftText == QLatin1String("lb\n") || leftText == QLatin1String("bl\n"), qPrintable(leftText));

    const QString log = sway.keyboardLog().join(QLatin1Char('\n'));
    QVERIFY2(!log.contains(hidden), qPrintable(log));
}

void TestSway::focusMovesWithinAnApplication()
{
    // Return moves the form on to its next field: a new field for the
    // keyboard, in one go, with the keyboard up all along.
    QProcess *form = startForm({QStringLiteral("first:free_form"), QStringLiteral("second:free_form")});
    QVERIFY(waitForKeyboard());
    QVERIFY(typeKeys({"u", "p", "enter"}));
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    QVERIFY(typeKeys({"o", "n", "backspace", "k", "enter"}));
    QVERIFY(form->waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(form->readAllStandardOutput()), QStringLiteral("first up\nsecond ok\n"));
    const QString log = sway.keyboardLog().join(QLatin1Char('\n'));
    QVERIFY2(!log.contains(hidden), qPrintable(log));
}

void TestSway::keyHeldWhileTheFocusMovesGoesNowhere_data()
{
    // The key held, whether it is held until it repeats, and what the
    // second application has: a field, or none (sway then activates
    // nothing for it, and the virtual keyboard's keys still reach it).
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("repeating");
    QTest::addColumn<bool>("field");

    // Return goes as a key of the virtual keyboard.
    QTest::newRow("return, to no field") << "enter" << false << false;
    QTest::newRow("return, to another field") << "enter" << false << true;
    // Spaces go as text; their repeats stop with the field.
    QTest::newRow("space, repeating, to no field") << "space" << true << false;
    QTest::newRow("space, repeating, to another field") << "space" << true << true;
}

void TestSway::keyHeldWhileTheFocusMovesGoesNowhere()
{
    QFETCH(QString, key);
    QFETCH(bool, repeating);
    QFETCH(bool, field);
    // input-method v2 has one object for every field of the seat, and the
    // virtual keyboard's keys go to whatever has the keyboard focus: a key
    // pressed in one application's field and let go after sway moved the
    // focus on must reach neither. Without a field, the second application
    // prints every key it gets.
    QProcess *form = startForm({QStringLiteral("a:free_form")});
    QVERIFY(waitForKeyboard());
    QProcess *other = startForm({field ? QStringLiteral("b:free_form") : QStringLiteral("b:keys")});
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("Field \\d+ inactive"))));
    sway.swaymsg({QStringLiteral("focus"), QStringLiteral("left")});
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    QVERIFY(keyboardOnScreen(keys));

    QVERIFY(sway.press(onSway(keys, key)));
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("Key down in field [1-9]"))));
    if (repeating) {
        QVERIFY(sway.waitForKeyboardLog(committed));
        QVERIFY(sway.waitForKeyboardLog(committed));
    }
    sway.swaymsg({QStringLiteral("focus"), QStringLiteral("right")});
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("Field \\d+ inactive"))));
    if (field)
        QVERIFY(sway.waitForKeyboardLog(fieldActive));
    // Held past the first repeat's delay (600 ms), and many repeats after.
    if (repeating)
        QVERIFY(!sway.waitForKeyboardLog(committed, 1000));
    // Without a field the keyboard goes while the button is still down:
    // sway then hands the release to no one, and the keyboard never hears
    // of the press's end.
    if (!field)
        QVERIFY(waitForNoKeyboard(keys));
    // The press ended at the deactivation: the release finds none.
    QVERIFY(sway.release());

    // Back in the first field, a letter and Return: sway hands the virtual
    // keyboard's keys on in order, so a Return let go before them would
    // have reached the second application by then.
    sway.swaymsg({QStringLiteral("focus"), QStringLiteral("left")});
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    QVERIFY(keyboardOnScreen(keys));
    QVERIFY(typeInto({"x"}));
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(form->waitForFinished(15000));
    const QString typed = QString::fromUtf8(form->readAllStandardOutput());
    QVERIFY2(typed.startsWith(QLatin1String("a ")) && typed.endsWith(QLatin1String("x\n")), qPrintable(typed));
    QVERIFY2((typed.trimmed() == QLatin1String("a x")) == !repeating, qPrintable(typed));
    if (!field) {
        other->waitForReadyRead(500);
        QCOMPARE(QString::fromUtf8(other->readAllStandardOutput()), QString());
        return;
    }
    // The other field holds what is typed there. Before it, it may hold a
    // repeat that was on its way when the focus moved: sway 1.7 hands a
    // commit to the field focused when it arrives, from the moment it moves
    // the focus, while the deactivation reaches the keyboard only after the
    // first application has let go of its field. No keyboard can tell such
    // a commit apart. What the keyboard answers for: it sends nothing for
    // the field once it has heard of the deactivation, and every space it
    // sent lands once at most.
    sway.swaymsg({QStringLiteral("focus"), QStringLiteral("right")});
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    QVERIFY(keyboardOnScreen(keys));
    QVERIFY(typeInto({"y"}));
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(other->waitForFinished(15000));
    const QString got = QString::fromUtf8(other->readAllStandardOutput());
    const QRegularExpressionMatch inOther = QRegularExpression(QStringLiteral("^b ( *)y\n$")).match(got);
    QVERIFY2(inOther.hasMatch(), qPrintable(got));
    const CommitsForPressField commits = commitsForPressField(sway.keyboardLog());
    QCOMPARE(commits.afterDeactivation, 0);
    const int inFirst = typed.count(QLatin1Char(' ')) - 1;
    const int crossed = inOther.captured(1).size();
    QVERIFY2(inFirst + crossed <= commits.sent,
             qPrintable(QStringLiteral("%1 spaces in the first field and %2 in the other, of %3 sent")
                            .arg(inFirst).arg(crossed).arg(commits.sent)));
    if (crossed > 0)
        qInfo() << crossed << "space(s) sent before the keyboard heard of the focus move reached the other field";
}

void TestSway::applicationMakesRoomForTheKeyboard_data()
{
    QTest::addColumn<int>("inches");
    QTest::newRow("10 inches") << 10;
    // Narrower, so lower: the room follows the keyboard.
    QTest::newRow("15 inches, narrowed") << 15;
}

KeyMap TestSway::startKeyboardForDisplay(int inches)
{
    KeyMap::Options options;
    options.largeDisplay = inches > 14;
    const KeyMap map = KeyMap::load(options);
    // The keyboard reads the display size when it starts.
    if (!standIn.command(QStringLiteral("info ") + systemInfo(inches)) || !sway.startKeyboard())
        return KeyMap();
    return map;
}

void TestSway::applicationMakesRoomForTheKeyboard()
{
    QFETCH(int, inches);
    const KeyMap map = startKeyboardForDisplay(inches);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    const int strip = SwaySession::OutputHeight - keyboardTop(map);

    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard(map));
    QTRY_COMPARE(sway.windowRect(QStringLiteral("zenity")).height(), SwaySession::OutputHeight - strip);
    if (inches > 14) {
        // The sides of the strip are the keyboard's room too, and take
        // touches: nothing of the application is left under them.
        const QImage screen = sway.screenshot();
        QVERIFY(!isApplication(screen.pixel(20, SwaySession::OutputHeight - 2)));
        QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-large-display"))));
    } else {
        QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-keyboard-up"))));
    }

    // The hide key: the keyboard goes and leaves its handle, the room goes
    // but for the handle's height, and the field keeps the focus (a tag
    // read now is still typed into it).
    QVERIFY(tapKey(QStringLiteral("hide"), map));
    QVERIFY(sway.waitForKeyboardLog(hidden));
    QVERIFY(waitForNoKeyboard(map));
    const QRect handle = map.handle().translated(0, SwaySession::OutputHeight - map.window().height()).toRect();
    QTRY_COMPARE(sway.windowRect(QStringLiteral("zenity")).height(), handle.top());
    const QImage screen = sway.screenshot();
    QVERIFY(isKeyboard(screen.pixel(handle.left() + 3, handle.bottom() - 1)));
    QVERIFY(!isKeyboard(screen.pixel(handle.left() - 3, handle.bottom() - 1)));
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-hidden-%1").arg(inches))));
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"77"}})")));
    QVERIFY(sway.waitForKeyboardLog(committed));

    // The handle brings the keyboard back for the same field, room and all.
    QVERIFY(sway.tap(handle.center()));
    QVERIFY(waitForKeyboard(map));
    QTRY_COMPARE(sway.windowRect(QStringLiteral("zenity")).height(), SwaySession::OutputHeight - strip);
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-restored-%1").arg(inches))));
    QVERIFY(tapKey(QStringLiteral("k"), map));
    QVERIFY(tapKey(QStringLiteral("enter"), map));
    QCOMPARE(zenityResult(zenity), QStringLiteral("77k\n"));
}

void TestSway::layoutComesFromTheService()
{
    QVERIFY(standIn.command(QStringLiteral("set ") + layoutKey + QStringLiteral(" de_DE")));
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey + QStringLiteral(" de_DE,en_US")));
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard());
    KeyMap::Options german;
    german.locale = QStringLiteral("de_DE");
    german.locales = QStringList{QStringLiteral("de_DE"), QStringLiteral("en_US")};
    const KeyMap map = KeyMap::load(german);
    QVERIFY(tapKey(QStringLiteral("ü"), map));
    QVERIFY(tapKey(QStringLiteral("enter"), map));
    QCOMPARE(zenityResult(zenity), QStringLiteral("ü\n"));
}

void TestSway::secondInputMethodIsUnavailable()
{
    QProcess second;
    second.setProcessEnvironment(sway.keyboardEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(SwaySession::keyboardPath(), QStringList());
    QVERIFY(second.waitForFinished(30000));
    const QString output = QString::fromUtf8(second.readAll());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Another input method already serves this seat")),
             qPrintable(output));

    // The first one still serves the seat.
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard());
    QVERIFY(typeKeys({"k", "enter"}));
    QCOMPARE(zenityResult(zenity), QStringLiteral("k\n"));
}

void TestSway::keyboardEndsWithSway()
{
    startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard());
    QProcess *keyboard = sway.keyboard();
    QVERIFY(keyboard);
    sway.swaymsg({QStringLiteral("exit")});
    QVERIFY(keyboard->waitForFinished(15000));
    // As on every compositor: the connection is gone, the keyboard ends
    // with an error for its service manager to see.
    QCOMPARE(keyboard->exitStatus(), QProcess::NormalExit);
    QCOMPARE(keyboard->exitCode(), 1);
}

void TestSway::terminatedKeyboardFreesTheSeat()
{
    QProcess *keyboard = sway.keyboard();
    QVERIFY(keyboard);
    keyboard->terminate();
    QVERIFY(keyboard->waitForFinished(15000));
    QCOMPARE(keyboard->exitStatus(), QProcess::NormalExit);
    QCOMPARE(keyboard->exitCode(), 0);

    // A new keyboard becomes the seat's input method and serves its fields.
    QVERIFY(sway.startKeyboard());
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard());
    QVERIFY(typeKeys({"o", "enter"}));
    QCOMPARE(zenityResult(zenity), QStringLiteral("o\n"));
}

bool TestSway::startChromium(bool ime, const QString &value, const QString &start, bool *heard)
{
    const QString page = sway.writableFile(QStringLiteral("textfield.html"));
    QFile::remove(page);
    if (!QFile::copy(QStringLiteral(TOVI_TEXTFIELD_PAGE), page))
        qWarning() << "cannot copy" << TOVI_TEXTFIELD_PAGE;
    QFile::setPermissions(page, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const int bytes = start.toUtf8().size();
    const QRegularExpression selection(
        QStringLiteral("tovi.keyboard.wayland: Field \\d+ text: %1 bytes, cursor %1 anchor %2$")
            .arg(bytes)
            .arg(value == start ? bytes : 0));
    static const QRegularExpression anyText(QStringLiteral("tovi.keyboard.wayland: Field \\d+ text: "));

    // Chromium sends its text only once the compositor has answered the
    // field's first state, and sway passes on only what came with that
    // state: Chromium 156 on sway 1.7 and 1.10 tells the keyboard nothing.
    // Earlier builds told it at once, now and then not the page's last
    // selection: such a start is tried again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QStringList args{QStringLiteral("--ozone-platform=wayland"),
                         // No user namespaces for the sandbox in a test's container.
                         QStringLiteral("--no-sandbox"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"),
                         QStringLiteral("--user-data-dir=")
                             + sway.writableFile(QStringLiteral("chromium-%1").arg(attempt)),
                         QStringLiteral("--app=file://%1#%2")
                             .arg(page, QString::fromLatin1(QUrl::toPercentEncoding(value)))};
        if (ime)
            args.prepend(QStringLiteral("--enable-wayland-ime"));
        QProcess *chromium = sway.startClient(QStringLiteral("chromium"), args);
        // Chromium takes its time to start on a busy machine.
        if (!QTest::qWaitFor([this, &start] { return pageValue() == start; }, 60000)
            || !waitForKeyboard(keys, 60000))
            return false;
        *heard = sway.waitForKeyboardLog(selection, 3000);
        if (*heard || !sway.keyboardLogHas(anyText))
            return true;
        qWarning() << "Chromium reported other text than its page set; starting it again";
        chromium->terminate();
        if (!chromium->waitForFinished(15000))
            return false;
        if (!sway.waitForKeyboardLog(hidden))
            return false;
    }
    return false;
}

QString TestSway::pageValue() const
{
    static const QRegularExpression value(QStringLiteral("^\\[(.*)\\]$"));
    for (const QString &title : sway.windowTitles()) {
        const QRegularExpressionMatch match = value.match(title);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

void TestSway::chromium_data()
{
    QTest::addColumn<bool>("ime");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("keys");
    // The field's text at the end where the keyboard had heard the field's
    // text, and where it had not.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unheard");

    // Where Chromium tells its text, it tells it one commit late: the copy
    // keeps what the keyboard typed, capitals follow it, and Backspace goes
    // as the key until the field has caught up. Where it tells nothing,
    // Backspace goes as the key, and a capital comes only after a sentence
    // end the keyboard typed: the field may hold text before the cursor.
    for (const bool ime : {false, true}) {
        const QByteArray flags = ime ? "--enable-wayland-ime" : "default";
        QTest::addRow("%s: capital", flags.constData()) << ime << "" << QStringList{"o", "k"} << "Ok" << "ok";
        QTest::addRow("%s: correction", flags.constData())
            << ime << "" << QStringList{"o", "k", "x", "backspace", "space", "g", "o"} << "Ok go" << "ok go";
        QTest::addRow("%s: sentences", flags.constData())
            << ime << "" << QStringList{"o", "k", ".", "space", "g", "o"} << "Ok. Go" << "ok. Go";
        // Reported and not edited since: the deletion counts its bytes.
        // Not reported: no capital in the middle of the field's word.
        QTest::addRow("%s: text of its own", flags.constData())
            << ime << "Grüße" << QStringList{"backspace", "backspace", "n"} << "Grün" << "Grün";
        // Backspace removes a selection, as the field's own key does, and
        // a letter replaces it.
        QTest::addRow("%s: selection deleted", flags.constData())
            << ime << "select:ab cd" << QStringList{"backspace", "o"} << "O" << "o";
        QTest::addRow("%s: selection typed over", flags.constData())
            << ime << "select:ab cd" << QStringList{"o", "k"} << "Ok" << "ok";
    }
}

void TestSway::chromium()
{
    QFETCH(bool, ime);
    QFETCH(QString, value);
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(QString, unheard);
    QVERIFY(sway.startKeyboard());
    const QString start = value.startsWith(QLatin1String("select:")) ? value.mid(7) : value;
    bool heard = false;
    QVERIFY(startChromium(ime, value, start, &heard));
    qDebug() << (heard ? "Chromium told the keyboard its text" : "Chromium told the keyboard nothing");
    // Each key lands before the next is pressed, as an operator's do.
    for (const QString &key : keys) {
        const QString before = pageValue();
        QVERIFY(tapKey(key));
        QTRY_VERIFY2_WITH_TIMEOUT(pageValue() != before, qPrintable(key), 15000);
    }
    QCOMPARE(pageValue(), heard ? text : unheard);
}

void TestSway::commitSerialCountsDoneEvents()
{
    // sway ignores the serial of an input method's commit, so only the
    // protocol log shows it: each commit carries the number of "done"
    // events received before it, through typing, a deletion, a tag and a
    // focus move from field to field.
    QProcessEnvironment debug;
    debug.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    QVERIFY(sway.startKeyboard(debug));
    QProcess *form = startForm({QStringLiteral("first:free_form"), QStringLiteral("second:free_form")});
    QVERIFY(waitForKeyboard());
    QVERIFY(typeInto({"u", "p", "x"}));
    // GTK reports each commit: the deletion goes as a request of its own.
    QVERIFY(sway.waitForKeyboardLog(reported(3)));
    QVERIFY(tapKey(QStringLiteral("backspace")));
    QVERIFY(sway.waitForKeyboardLog(reported(2)));
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1"}})")));
    QVERIFY(sway.waitForKeyboardLog(committed));
    QVERIFY(typeInto({"k"}));
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(form->waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(form->readAllStandardOutput()), QStringLiteral("first up\nsecond 04A1k\n"));

    // Debian 13's libwayland names the queue and writes an object as
    // interface#id, Debian 12's as interface@id.
    static const QRegularExpression done(
        QStringLiteral("\\] (\\{[^}]*\\} )?zwp_input_method_v2[@#]\\d+\\.done\\(\\)"));
    static const QRegularExpression commit(QStringLiteral("-> zwp_input_method_v2[@#]\\d+\\.commit\\((\\d+)\\)"));
    static const QRegularExpression deletion(
        QStringLiteral("-> zwp_input_method_v2[@#]\\d+\\.delete_surrounding_text\\("));
    uint dones = 0;
    int commits = 0;
    bool deleted = false;
    for (const QString &line : sway.keyboardLog()) {
        if (done.match(line).hasMatch()) {
            ++dones;
        } else if (const QRegularExpressionMatch match = commit.match(line); match.hasMatch()) {
            QCOMPARE(match.captured(1).toUInt(), dones);
            ++commits;
        } else if (deletion.match(line).hasMatch()) {
            deleted = true;
        }
    }
    // u, p, x, the deletion, the tag and k.
    QCOMPARE(commits, 6);
    QVERIFY(deleted);
}

void TestSway::layerChoice_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<bool>("overFullscreen");

    QTest::newRow("overlay by default") << QString() << true;
    QTest::newRow("overlay") << QStringLiteral("overlay") << true;
    QTest::newRow("top") << QStringLiteral("top") << false;
    QTest::newRow("unknown name: overlay") << QStringLiteral("middle") << true;
}

void TestSway::layerChoice()
{
    QFETCH(QString, layer);
    QFETCH(bool, overFullscreen);
    QProcessEnvironment env;
    if (!layer.isNull())
        env.insert(QStringLiteral("TOVI_KEYBOARD_LAYER"), layer);
    QVERIFY(sway.startKeyboard(env));
    // The GTK 3 form, which fills the screen when fullscreen: Debian 13's
    // zenity (GTK 4) keeps its dialog's size, and the black sway draws
    // around a fullscreen window would pass for the keyboard.
    QProcess *form = startForm({QStringLiteral("field:free_form")});
    QVERIFY(waitForKeyboard());

    // A kiosk application is fullscreen: sway draws the overlay layer over
    // it, and the top layer under it.
    sway.swaymsg({QStringLiteral("[title=gtkfields]"), QStringLiteral("fullscreen"), QStringLiteral("enable")});
    const QRect output(0, 0, SwaySession::OutputWidth, SwaySession::OutputHeight);
    QTRY_COMPARE(sway.windowRect(QStringLiteral("gtkfields")), output);
    const int top = keyboardTop(keys);
    const auto keyboardSeen = [this, top] {
        const QImage screen = sway.screenshot();
        return !screen.isNull() && isKeyboard(screen.pixel(400, top + 2));
    };
    if (overFullscreen) {
        QVERIFY(QTest::qWaitFor(keyboardSeen, 15000));
        QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-over-fullscreen"))));
        QVERIFY(typeInto({QStringLiteral("o"), QStringLiteral("k")}));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!keyboardSeen(), 15000);
        // Still there, under the application.
        sway.swaymsg({QStringLiteral("[title=gtkfields]"), QStringLiteral("fullscreen"), QStringLiteral("disable")});
        QVERIFY(QTest::qWaitFor(keyboardSeen, 15000));
        QVERIFY(typeInto({QStringLiteral("o"), QStringLiteral("k")}));
    }
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(form->waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(form->readAllStandardOutput()), QStringLiteral("field ok\n"));
    if (layer == QLatin1String("middle")) {
        const QString log = sway.keyboardLog().join(QLatin1Char('\n'));
        QVERIFY(log.contains(QLatin1String("TOVI_KEYBOARD_LAYER is \"middle\" - neither top nor overlay")));
    }
}

void TestSway::surfaceFollowsTheOutputSize_data()
{
    // Upright, a large display's keyboard spans the whole width too, though
    // its surface is far wider than tall.
    applicationMakesRoomForTheKeyboard_data();
}

void TestSway::surfaceFollowsTheOutputSize()
{
    QFETCH(int, inches);
    const KeyMap map = startKeyboardForDisplay(inches);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard(map));

    // The output turns to portrait: the compositor configures the surface
    // with the new width, and the keyboard is drawn and taps land across it.
    sway.skipKeyboardLog();
    sway.swaymsg({QStringLiteral("output"), QStringLiteral("WL-1"), QStringLiteral("transform"),
                  QStringLiteral("90")});
    const QSize portrait(SwaySession::OutputHeight, SwaySession::OutputWidth);
    QVERIFY(sway.waitForKeyboardLog(
        QRegularExpression(QStringLiteral("Layer surface configured QSize\\(%1, ").arg(portrait.width()))));

    // A key's place once the keyboard is as wide as the portrait output, at
    // its bottom edge; then turned as sway turns the output (its bottom edge
    // is the screen's left one).
    const qreal scale = qreal(portrait.width()) / keys.window().width();
    const auto onScreen = [&](const char *key) {
        const QPointF centre = keys.centre(QLatin1String(key));
        const QPointF upright(centre.x() * scale,
                              portrait.height() - (keys.window().height() - centre.y()) * scale);
        return QPoint(SwaySession::OutputWidth - 1 - int(upright.y()), int(upright.x()));
    };
    // The keys' light faces where the narrower keyboard has them.
    const auto keyDrawn = [this, &onScreen](const char *key) {
        const QImage screen = sway.screenshot();
        const QRgb pixel = screen.isNull() ? 0 : screen.pixel(onScreen(key));
        return !screen.isNull() && !isKeyboard(pixel) && !isApplication(pixel);
    };
    QTRY_VERIFY_WITH_TIMEOUT(keyDrawn("backspace") && keyDrawn("q"), 15000);
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-portrait"))));
    // As tall as the narrower keyboard and a row of keys above it.
    const int strip = qRound(keys.keyboard().height() * scale);
    const int row = qRound(keys.rect(QStringLiteral("q")).height() * scale);
    QTRY_VERIFY(sway.layerSurfaceSize().width() == portrait.width() && sway.layerSurfaceSize().height() >= strip + row
                && sway.layerSurfaceSize().height() <= strip + 2 * row);

    sway.skipKeyboardLog();
    QVERIFY(sway.tap(onScreen("k")));
    QVERIFY(sway.waitForKeyboardLog(committed));
    QVERIFY(sway.tap(onScreen("enter")));
    QCOMPARE(zenityResult(zenity), QStringLiteral("k\n"));
}

void TestSway::surfaceIsAsTallAsTheKeyboardNeeds_data()
{
    // On a large display the settings narrow the keyboard after it is first
    // shown: the surface follows its new height.
    applicationMakesRoomForTheKeyboard_data();
}

void TestSway::surfaceIsAsTallAsTheKeyboardNeeds()
{
    QFETCH(int, inches);
    const KeyMap map = startKeyboardForDisplay(inches);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    QProcess *zenity = startZenity({QStringLiteral("--entry")});
    QVERIFY(waitForKeyboard(map));

    // The strip and, above it, about a row of keys for the preview and the
    // alternates of the top row: far from the whole output.
    const int strip = int(map.keyboard().height());
    const int row = int(map.rect(QStringLiteral("e")).height());
    QTRY_VERIFY(sway.layerSurfaceSize().height() >= strip + row && sway.layerSurfaceSize().height() <= strip + 2 * row);
    QCOMPARE(sway.layerSurfaceSize().width(), SwaySession::OutputWidth);
    const int surfaceTop = SwaySession::OutputHeight - sway.layerSurfaceSize().height();
    // Applications make room for the strip only.
    QTRY_COMPARE(sway.windowRect(QStringLiteral("zenity")).height(), SwaySession::OutputHeight - strip);

    // Held, a top-row key shows its preview, then its alternates: drawn
    // whole, with the application still seen above them inside the
    // surface (the room it keeps takes no touches).
    const QPoint e = onSway(map, QStringLiteral("e"));
    const int top = keyboardTop(map);
    // Where a popup above the key ends, looking up from the strip.
    const auto popupTop = [this, top](int x) {
        const QImage screen = sway.screenshot();
        if (screen.isNull() || isApplication(screen.pixel(x, top - 3)))
            return -1;
        int y = top - 3;
        while (y > 0 && !isApplication(screen.pixel(x, y)))
            --y;
        return y + 1;
    };
    QVERIFY(sway.press(e));
    QTRY_VERIFY(popupTop(e.x()) > surfaceTop);
    // The alternates of `e` lie beside it as well.
    const int beside = e.x() + row;
    QTRY_VERIFY_WITH_TIMEOUT(popupTop(beside) > surfaceTop, 5000);
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("sway-alternates-%1").arg(inches))));
    sway.skipKeyboardLog();
    QVERIFY(sway.release());
    QVERIFY(sway.waitForKeyboardLog(committed));
    QVERIFY(tapKey(QStringLiteral("enter"), map));
    const QString typed = zenityResult(zenity);
    QCOMPARE(typed.size(), 2);
}

QTEST_MAIN(TestSway)
#include "tst_sway.moc"

// Every character reaches the field it was meant for, whatever the timing:
// the shipped keyboard under the test compositor, typing into the two fields
// of a real text-input client, with the stand-in service on a private bus.

#include "keyboardprocess.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"
#include "testtextclient.h"

#include <QtTest>

using namespace KuvaParameters;

namespace {

const QString uid = QStringLiteral("04A1B2C3");

QString tagNotification()
{
    return QStringLiteral("notify {\"tag\":{\"event\":1,\"uid\":\"%1\"}}").arg(uid);
}

} // namespace

class TestFocusChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void keyBegunInAFieldReachesItAfterItsDeactivation();
    void keyHeldAcrossANewFieldTypesNothing();
    void heldKeyStopsRepeatingWhenItsFieldIsLeft_data();
    void heldKeyStopsRepeatingWhenItsFieldIsLeft();
    void tagReadInOneFieldIsNotTypedInTheNext();
    void tagAfterTheFieldWasLeftIsDropped();
    void focusMovingBetweenFieldsKeepsTheKeyboardUp();

private:
    // Touches a field of the client; it gets the focus and the keyboard.
    bool focus(const QString &field);
    bool keyboardMapped();
    QString command(const QString &verb, QChar key) const;
    // The keyboard has taken the touch on a key as a key going down. (A
    // touch that comes in the same batch of events as the field's
    // deactivation is handled after it, and counts as begun without a
    // field.)
    bool keyDown() { return keyboard->waitForLog(QRegularExpression(QStringLiteral("Key down in field [1-9]"))); }
    // What the client reported since the test began.
    QString linesSinceStart() const { return client.lines().mid(firstLine).join(QLatin1Char('\n')); }

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor compositor;
    TestTextClient client;
    std::unique_ptr<KeyboardProcess> keyboard;
    int firstLine = 0;
};

void TestFocusChanges::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start(layouts(QStringLiteral("en_US"), QStringLiteral("en_US"), true), systemInfo(10)));
    QVERIFY(compositor.start(QSize(800, 480)));
    QVERIFY(client.start(compositor.clientEnvironment()));
    keyboard.reset(new KeyboardProcess(&compositor));
    QVERIFY(keyboard->keyMap().isValid());
    QVERIFY(keyboard->start());
}

void TestFocusChanges::cleanupTestCase()
{
    keyboard.reset();
    client.stop();
    compositor.stop();
    standIn.stop();
    bus.stop();
}

void TestFocusChanges::init()
{
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    // Each test starts with no field focused and the keyboard down: the
    // client's field is left, and a context the compositor made on its own
    // is deactivated.
    QVERIFY(compositor.command(QStringLiteral("tap 790 10")));
    compositor.command(QStringLiteral("deactivate"));
    QTRY_VERIFY(!compositor.windows().join('\n').contains(QLatin1String("tovi_keyboard")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    compositor.clearEvents();
    firstLine = client.lines().size();
}

void TestFocusChanges::cleanup()
{
    if (QTest::currentTestFailed())
        keyboard->printLog();
    // A touch a failed test left down would keep the next one's taps out.
    compositor.command(QStringLiteral("touch_up"));
}

bool TestFocusChanges::focus(const QString &field)
{
    const QPoint at = client.centre(field);
    return compositor.command(QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y()))
           && client.waitForLine(field + QStringLiteral(" enter"));
}

bool TestFocusChanges::keyboardMapped()
{
    QStringList args;
    // The keys answer touches once the window has been drawn.
    return compositor.waitForEvent(QStringLiteral("map"), &args, 20000) && args.value(1) == QLatin1String("tovi_keyboard")
           && compositor.command(QStringLiteral("sync"));
}

QString TestFocusChanges::command(const QString &verb, QChar key) const
{
    const QPointF at = keyboard->keyPosition(key);
    return QStringLiteral("%1 %2 %3").arg(verb).arg(at.x()).arg(at.y());
}

// The compositor deactivates the field while a key is down (an alarm taking
// the focus): the operator pressed the key in that field, and it gets it.
void TestFocusChanges::keyBegunInAFieldReachesItAfterItsDeactivation()
{
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    QVERIFY(compositor.command(command(QStringLiteral("touch_down"), QLatin1Char('x'))));
    QVERIFY(keyDown());
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    QVERIFY(compositor.command(QStringLiteral("touch_up")));
    QVERIFY(client.waitForLine(QStringLiteral("left text x")));
}

// A new field while a key is down: the key was not pressed there.
void TestFocusChanges::keyHeldAcrossANewFieldTypesNothing()
{
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    QVERIFY(compositor.command(command(QStringLiteral("touch_down"), QLatin1Char('y'))));
    QVERIFY(keyDown());
    QVERIFY(compositor.command(QStringLiteral("refocus")));
    QVERIFY(compositor.command(QStringLiteral("touch_up")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(!compositor.waitForEvent(QStringLiteral("commit_string"), nullptr, 300));
    QVERIFY(!linesSinceStart().contains(QLatin1String("commit_string")));

    // The next key goes to the new field.
    QVERIFY(keyboard->type(QLatin1Char('z')));
}

void TestFocusChanges::heldKeyStopsRepeatingWhenItsFieldIsLeft_data()
{
    // The key held, the request each of its repeats sends, and whether it
    // has repeated before the compositor deactivates the field.
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("repeating");

    QTest::newRow("backspace, repeating") << QChar(0x8) << "delete_surrounding_text" << true;
    QTest::newRow("space, repeating") << QChar(' ') << "commit_string" << true;
    QTest::newRow("space, not repeating yet") << QChar(' ') << "commit_string" << false;
}

// A key held down while the compositor deactivates its field (an alarm
// taking the focus) repeats no more: the operator no longer sees that
// field. A key that has not repeated yet still types once at its release,
// as any key begun in the field.
void TestFocusChanges::heldKeyStopsRepeatingWhenItsFieldIsLeft()
{
    QFETCH(QChar, key);
    QFETCH(QString, request);
    QFETCH(bool, repeating);
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    // Text enough for every deletion, in the field itself (it reports its
    // text after each commit): a tag's.
    const QString text(60, QLatin1Char('A'));
    QVERIFY(standIn.command(QStringLiteral("notify {\"tag\":{\"event\":1,\"uid\":\"%1\"}}").arg(text)));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^left commit_string \\d+ ") + text + '$')));
    // Its question about the setting is taken out: later tests wait for their own.
    QVERIFY(standIn.waitForLine(QStringLiteral("call getSystemParameter ") + autostartKey));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    compositor.clearEvents();

    QVERIFY(compositor.command(command(QStringLiteral("touch_down"), key)));
    QVERIFY(keyDown());
    if (repeating) {
        QVERIFY(compositor.waitForEvent(request, nullptr, 10000));
        QVERIFY(compositor.waitForEvent(request, nullptr, 10000));
    }
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Field \\d+ inactive"))));
    // Whatever the keyboard sent before it heard of the deactivation has
    // been read once a frame has been drawn after it.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    const bool typedBefore = repeating || !compositor.takeEvents(request).isEmpty();
    compositor.clearEvents();

    // Held past the first repeat's delay (600 ms) and many repeats after it.
    QVERIFY(!compositor.waitForEvent(request, nullptr, 1000));
    QVERIFY(compositor.command(QStringLiteral("touch_up")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Key up"))));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    // The release types only where the key has typed nothing yet.
    QCOMPARE(compositor.takeEvents(request).size(), typedBefore ? 0 : 1);
}

// The emulation setting is read while the operator moves on to the next
// field: the badge was read in the first one and is typed nowhere.
void TestFocusChanges::tagReadInOneFieldIsNotTypedInTheNext()
{
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    standIn.takeCalls();
    QVERIFY(standIn.command(QStringLiteral("delay 1500")));
    QVERIFY(standIn.command(tagNotification()));
    QVERIFY(standIn.waitForLine(QStringLiteral("call getSystemParameter ") + autostartKey));
    QVERIFY(focus(QStringLiteral("right")));

    QVERIFY(keyboard->waitForLog(QRegularExpression(
        QStringLiteral("The field the input was meant for is no longer active: dropped 8 bytes of input")), 10000));
    QVERIFY(!keyboard->log().join('\n').contains(uid));
    const QString received = linesSinceStart();
    QVERIFY(!received.contains(QLatin1String("right commit_string")));
    QVERIFY(!received.contains(QLatin1String("left commit_string")));

    // Read in the field it is typed into, it arrives.
    QVERIFY(standIn.command(QStringLiteral("delay 0")));
    QVERIFY(standIn.command(tagNotification()));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^right commit_string \\d+ ") + uid + '$')));
}

// The field is left (a touch outside it) before the tag is read.
void TestFocusChanges::tagAfterTheFieldWasLeftIsDropped()
{
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    QVERIFY(compositor.command(QStringLiteral("tap 790 10")));
    QVERIFY(client.waitForLine(QStringLiteral("left leave")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    QVERIFY(standIn.command(tagNotification()));
    QVERIFY(keyboard->waitForLog(
        QRegularExpression(QStringLiteral("No text field is active: dropped 8 bytes of input")), 10000));
    QVERIFY(!linesSinceStart().contains(uid));
}

// From field to field the compositor deactivates one and activates the
// next in one batch: the keyboard stays on screen, no unmap and no new map.
void TestFocusChanges::focusMovingBetweenFieldsKeepsTheKeyboardUp()
{
    QVERIFY(focus(QStringLiteral("left")));
    QVERIFY(keyboardMapped());
    compositor.clearEvents();
    QVERIFY(focus(QStringLiteral("right")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QCOMPARE(compositor.takeEvents(QStringLiteral("unmap")).size(), 0);
    QCOMPARE(compositor.takeEvents(QStringLiteral("map")).size(), 0);

    // And typing goes to the new field.
    QVERIFY(keyboard->type(QLatin1Char('k')));
    QVERIFY(client.waitForMatch(QRegularExpression(QStringLiteral("^right commit_string \\d+ k$"))));
}

QTEST_MAIN(TestFocusChanges)
#include "tst_focuschanges.moc"

#include "messagelog.h"
#include "requestpacer.h"
#include "testcompositor.h"
#include "tovikeyboardfield.h"
#include "tovikeyboardwayland.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <ctime>

// The input-method link as it ships, on Qt's own Wayland connection to the
// test compositor; everything it sends is checked as the compositor saw it.
class TestToviKeyboardWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Runs first: nothing has activated the input method yet.
    void withoutContextNothingIsSent();

    void activationIsAnnouncedOnce();
    void deactivationIsAnnouncedOnce();
    void whatReachesADeactivatedField_data();
    void whatReachesADeactivatedField();
    void newFieldIsHeldBeforeAnyoneHears();
    void focusMovingKeepsTheKeyboardUp();
    void commitStateSetsSerial();
    void invokeActionSendsEmptyPreedit_data();
    void invokeActionSendsEmptyPreedit();
    void keyTable_data();
    void keyTable();
    void localCopy_data();
    void localCopy();
    void nfcTextIsDataNotKeystrokes_data();
    void nfcTextIsDataNotKeystrokes();
    void nfcWithoutActiveFieldIsDropped();
    void longTextGoesInPieces_data();
    void longTextGoesInPieces();
    void tagTextIsCapped_data();
    void tagTextIsCapped();
    void tagBurstWhileTheCompositorIsBusy();
    void waitingRequestsAskTheGateAgain_data();
    void waitingRequestsAskTheGateAgain();
    void waitingRequestsAreBounded();
    void hideFromKeyboardWhileInvisible();
    void requestToShowWithoutVirtualKeyboard_data();
    void requestToShowWithoutVirtualKeyboard();
    void contentTypeReachesTheField_data();
    void contentTypeReachesTheField();
    void newActivationIsANewField();
    void sentenceStartFollowsTheText_data();
    void sentenceStartFollowsTheText();
    void inputPanelModeHidesOnItsOwnSide();
    void inputPanelModeSendsBackspaceAsTheKey();
    void keyboardThatHidItselfIsRestored_data();
    void keyboardThatHidItselfIsRestored();
    void requestsLeaveWhenTheOperationEnds_data();
    void requestsLeaveWhenTheOperationEnds();

    // Runs last: destroys the link.
    void eventsAfterDestructionAreHarmless();

private:
    // Everything the link sent before this call has reached the compositor
    // and its event lines have reached us.
    void barrier();
    void activate();
    // A control command whose events the link has handled when it returns.
    void send(const QString &command);
    QStringList takeLines();
    // takeLines() with the seconds of every keysym replaced by T.
    QStringList takeLinesWithoutTimes();

    TestCompositor compositor;
    ToviKeyboardWayland *link = nullptr;
    QStringList lines;
};

// A keysym line with its time (whole seconds, different in every run)
// replaced by T; any other line as it is.
static QString withoutKeysymTime(const QString &line)
{
    if (!line.startsWith(QLatin1String("keysym ")))
        return line;
    QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() > 2)
        parts[2] = QStringLiteral("T");
    return parts.join(QLatin1Char(' '));
}

static QStringList imRequests()
{
    return {"commit_string", "preedit_string", "preedit_styling", "preedit_cursor",
            "delete_surrounding_text", "cursor_position", "modifiers_map", "keysym",
            "grab_keyboard", "key", "modifiers", "language", "text_direction",
            "deactivate", "destroy"};
}

void TestToviKeyboardWayland::initTestCase()
{
    QVERIFY2(compositor.attach(), "run this test under tovi-test-compositor");
    connect(&compositor, &TestCompositor::eventReceived, this,
            [this](const QString &name, const QStringList &args) {
                if (imRequests().contains(name))
                    lines.append((QStringList{name} + args).join(QLatin1Char(' ')));
            });
    link = ToviKeyboardWayland::instance();
    QVERIFY(link);
    QCOMPARE(ToviKeyboardWayland::instance(), link);
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_bound")));
}

void TestToviKeyboardWayland::init()
{
    barrier();
    lines.clear();
    // As it ships, also after a test in the input-panel mode failed.
    link->setInputPanelMode(false);
}

void TestToviKeyboardWayland::barrier()
{
    auto *display = static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("display", nullptr));
    QVERIFY(display);
    // The first round trip dispatches what the compositor sent; the second
    // makes sure whatever our handlers sent in reply has been processed.
    QVERIFY(wl_display_roundtrip(display) >= 0);
    QVERIFY(wl_display_roundtrip(display) >= 0);
    // The answer to a command comes after every event line written before it.
    QVERIFY(compositor.command(QStringLiteral("windows")));
    QCoreApplication::processEvents();
}

void TestToviKeyboardWayland::activate()
{
    QVERIFY(compositor.command(QStringLiteral("activate")));
    barrier();
    QCOMPARE(lines.mid(lines.size() - 2),
             QStringList({"language 0 en", "text_direction 0 1"}));
    lines.clear();
}

void TestToviKeyboardWayland::send(const QString &command)
{
    QVERIFY2(compositor.command(command), qPrintable(command));
    barrier();
}

QStringList TestToviKeyboardWayland::takeLines()
{
    barrier();
    QStringList taken = lines;
    lines.clear();
    return taken;
}

QStringList TestToviKeyboardWayland::takeLinesWithoutTimes()
{
    QStringList taken = takeLines();
    for (QString &line : taken)
        line = withoutKeysymTime(line);
    return taken;
}

void TestToviKeyboardWayland::withoutContextNothingIsSent()
{
    QSignalSpy activation(link, &ToviKeyboardWayland::activationChanged);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("No text field is active: dropped 1 bytes"));
    QVERIFY(link->keyEvent(Qt::Key_A, QStringLiteral("a"), Qt::NoModifier));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("No text field is active: dropped 6 bytes"));
    link->nfcReceived(QStringLiteral("04A1B2"), link->activeField());
    QVERIFY(link->keyEvent(Qt::Key_Return, QString(), Qt::NoModifier));
    QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
    link->hideFromKeyboard();

    QCOMPARE(takeLines(), QStringList());
    QCOMPARE(activation.count(), 0);

    // Dropped text is not kept for the next field either.
    activate();
    QVERIFY(link->keyEvent(Qt::Key_B, QStringLiteral("b"), Qt::NoModifier));
    QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 b"}));
}

void TestToviKeyboardWayland::activationIsAnnouncedOnce()
{
    send(QStringLiteral("deactivate"));
    QSignalSpy activation(link, &ToviKeyboardWayland::activationChanged);

    send(QStringLiteral("activate"));
    QCOMPARE(activation.count(), 1);
    QCOMPARE(activation.at(0).at(0).toBool(), true);
    QCOMPARE(takeLines(), QStringList({"destroy", "language 0 en", "text_direction 0 1"}));

    // A second activation replaces the context without a new announcement,
    // and starts it over: serial 0 and an empty local copy.
    send(QStringLiteral("commit_state 7"));
    send(QStringLiteral("surrounding_text abc 3 3"));
    send(QStringLiteral("activate"));
    QCOMPARE(takeLines(), QStringList({"language 7 en", "text_direction 7 1", "destroy",
                                       "language 0 en", "text_direction 0 1"}));
    QCOMPARE(activation.count(), 1);
    // Nothing is known of the new field's text: Backspace goes as the key,
    // not as a deletion counted on the old field's text.
    QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
    QVERIFY(link->keyEvent(Qt::Key_X, QStringLiteral("x"), Qt::NoModifier));
    QCOMPARE(takeLinesWithoutTimes(), QStringList({"keysym 0 T 65288 1 0", "keysym 0 T 65288 0 0",
                                                   "cursor_position 0 0", "commit_string 0 x"}));
}

void TestToviKeyboardWayland::deactivationIsAnnouncedOnce()
{
    activate();
    QSignalSpy activation(link, &ToviKeyboardWayland::activationChanged);
    send(QStringLiteral("deactivate"));
    QCOMPARE(activation.count(), 1);
    send(QStringLiteral("deactivate"));
    QCOMPARE(activation.count(), 1);
    QCOMPARE(activation.at(0).at(0).toBool(), false);
    QCOMPARE(takeLines(), QStringList());
}

void TestToviKeyboardWayland::whatReachesADeactivatedField_data()
{
    // Steps: "press" (a key goes down on the keyboard; "key:<text>" and
    // "return" are then its release), "read" (a tag is
    // read), "deactivate", "activate", "refocus" (deactivation and a new
    // activation in one batch), "key:<text>", "return", "tag" (the tag read
    // arrives), "hide" (the keyboard hides itself). Then the requests sent
    // after the first activation, and the warning logged (a pattern), if any.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning");

    const QStringList none;
    const QStringList commitX{"cursor_position 0 0", "commit_string 0 x"};
    const QStringList newContext{"destroy", "language 0 en", "text_direction 0 1"};
    const QString noField = QStringLiteral("No text field is active: dropped \\d+ bytes");
    const QString fieldGone = QStringLiteral("no longer active: dropped");

    // The operator pressed the key in the field: it goes there.
    QTest::newRow("key begun in the field, released after its deactivation")
        << QStringList{"press", "deactivate", "key:x"} << commitX << QString();
    QTest::newRow("return begun in the field, released after its deactivation")
        << QStringList{"press", "deactivate", "return"}
        << QStringList{"keysym 0 T 65293 1 0", "keysym 0 T 65293 0 0"} << QString();
    QTest::newRow("key begun after the deactivation")
        << QStringList{"deactivate", "press", "key:x"} << none << noField;
    // Never to a field that came after the press.
    QTest::newRow("key held across a new field's activation")
        << QStringList{"press", "activate", "key:x"} << newContext << fieldGone;
    QTest::newRow("return held across a new field's activation")
        << QStringList{"press", "refocus", "return"} << newContext << fieldGone;
    QTest::newRow("key held across a deactivation and a new activation")
        << QStringList{"press", "deactivate", "activate", "key:x"} << newContext << fieldGone;
    // A tag goes only to the field active when it was read, while it is.
    QTest::newRow("tag read in the field, typed after its deactivation")
        << QStringList{"read", "deactivate", "tag"} << none << noField;
    QTest::newRow("tag read in one field, typed in the next")
        << QStringList{"read", "refocus", "tag"} << newContext << fieldGone;
    QTest::newRow("tag read while no field was active")
        << QStringList{"deactivate", "read", "activate", "tag"} << newContext << noField;
    QTest::newRow("tag read and typed in the field")
        << QStringList{"read", "tag"}
        << QStringList{"cursor_position 0 0", "commit_string 0 04A1B2"} << QString();
    // The hide key's request tells the compositor the keyboard is gone.
    QTest::newRow("hide after the deactivation")
        << QStringList{"deactivate", "hide"} << QStringList{"deactivate"} << QString();
}

// What goes to a field the compositor has deactivated, and to one that came
// after: keys begun while it was active and the hide key's request go to the
// held context; tags and later keys go nowhere.
void TestToviKeyboardWayland::whatReachesADeactivatedField()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);
    activate();
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    quint64 readIn = 0;
    for (const QString &step : steps) {
        if (step == QLatin1String("press")) {
            link->keyPressStarted();
        } else if (step == QLatin1String("read")) {
            readIn = link->activeField();
        } else if (step == QLatin1String("deactivate") || step == QLatin1String("activate")
                   || step == QLatin1String("refocus")) {
            send(step);
        } else if (step.startsWith(QLatin1String("key:"))) {
            // The release: its text, then the end of the press.
            QVERIFY(link->keyEvent(Qt::Key_X, step.mid(4), Qt::NoModifier));
            link->keyPressEnded();
        } else if (step == QLatin1String("return")) {
            QVERIFY(link->keyEvent(Qt::Key_Return, QStringLiteral("\n"), Qt::NoModifier));
            link->keyPressEnded();
        } else if (step == QLatin1String("tag")) {
            link->nfcReceived(QStringLiteral("04A1B2"), readIn);
        } else if (step == QLatin1String("hide")) {
            link->hideFromKeyboard();
        }
    }
    QCOMPARE(takeLinesWithoutTimes(), expected);
}

// A handler of the new field (the scene starting the keyboard over) may
// send at once: it must reach the new context, never the one just
// destroyed.
void TestToviKeyboardWayland::newFieldIsHeldBeforeAnyoneHears()
{
    activate();
    QMetaObject::Connection typing = connect(ToviKeyboardField::instance(), &ToviKeyboardField::newField,
                                             this, [this] {
                                                 QVERIFY(link->isActive());
                                                 link->keyEvent(Qt::Key_N, QStringLiteral("n"), Qt::NoModifier);
                                             });
    send(QStringLiteral("activate"));
    disconnect(typing);
    QCOMPARE(takeLines(), QStringList({"destroy", "language 0 en", "text_direction 0 1",
                                       "cursor_position 0 0", "commit_string 0 n"}));
    QVERIFY(compositor.isConnected());
}

// The focus moving from field to field deactivates one and activates the
// next in one batch: the keyboard stays up. A deactivation alone takes it
// down as soon as the batch has been handled.
void TestToviKeyboardWayland::focusMovingKeepsTheKeyboardUp()
{
    activate();
    QSignalSpy activation(link, &ToviKeyboardWayland::activationChanged);
    send(QStringLiteral("refocus"));
    QCOMPARE(activation.count(), 0);
    QVERIFY(link->isActive());
    QCOMPARE(takeLines(), QStringList({"destroy", "language 0 en", "text_direction 0 1"}));

    // Still a new field: text goes to the new context.
    QVERIFY(link->keyEvent(Qt::Key_X, QStringLiteral("x"), Qt::NoModifier));
    QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 x"}));

    send(QStringLiteral("deactivate"));
    QCOMPARE(activation.count(), 1);
    QCOMPARE(activation.at(0).at(0).toBool(), false);
}

void TestToviKeyboardWayland::commitStateSetsSerial()
{
    activate();
    send(QStringLiteral("commit_state 42"));
    QVERIFY(link->keyEvent(Qt::Key_A, QStringLiteral("a"), Qt::NoModifier));
    QCOMPARE(takeLines(), QStringList({"language 42 en", "text_direction 42 1",
                                       "cursor_position 0 0", "commit_string 42 a"}));
}

void TestToviKeyboardWayland::invokeActionSendsEmptyPreedit_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("cursor");

    QTest::newRow("index 0") << "0" << "0";
    QTest::newRow("positive index") << "5" << "5";
    // Read as signed: not greater than 0, so the (empty) pre-edit length.
    QTest::newRow("index with the top bit set") << "4294967295" << "0";
}

void TestToviKeyboardWayland::invokeActionSendsEmptyPreedit()
{
    QFETCH(QString, index);
    QFETCH(QString, cursor);
    activate();
    send(QStringLiteral("invoke_action 0 ") + index);
    QCOMPARE(takeLines(), QStringList({"preedit_cursor " + cursor, "preedit_string 0  "}));
}

void TestToviKeyboardWayland::keyTable_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    auto commit = [](const QString &t) {
        return QStringList{"cursor_position 0 0", "commit_string 0 " + t};
    };
    auto keysym = [](int sym) {
        return QStringList{QStringLiteral("keysym 0 T %1 1 0").arg(sym),
                           QStringLiteral("keysym 0 T %1 0 0").arg(sym)};
    };

    QTest::newRow("letter") << int(Qt::Key_Q) << "q" << commit("q");
    QTest::newRow("capital") << int(Qt::Key_Q) << "Q" << commit("Q");
    QTest::newRow("two-byte letter") << int(Qt::Key_Eacute) << "é" << commit("é");
    QTest::newRow("digit") << int(Qt::Key_7) << "7" << commit("7");
    QTest::newRow("space") << int(Qt::Key_Space) << " " << commit(" ");
    QTest::newRow("space with empty text") << int(Qt::Key_Space) << "" << commit(" ");
    QTest::newRow("space ignores its text") << int(Qt::Key_Space) << "xy" << commit(" ");
    QTest::newRow("tab") << int(Qt::Key_Tab) << "\t" << keysym(0xff09);
    QTest::newRow("return") << int(Qt::Key_Return) << "\n" << keysym(0xff0d);
    QTest::newRow("enter is return") << int(Qt::Key_Enter) << "\n" << keysym(0xff0d);
    QTest::newRow("left") << int(Qt::Key_Left) << "" << keysym(0xff51);
    QTest::newRow("up") << int(Qt::Key_Up) << "" << keysym(0xff52);
    QTest::newRow("right") << int(Qt::Key_Right) << "" << keysym(0xff53);
    QTest::newRow("down") << int(Qt::Key_Down) << "" << keysym(0xff54);
    QTest::newRow("shift") << int(Qt::Key_Shift) << "" << none;
    // A field that has not reported its text corrects itself with the key.
    QTest::newRow("backspace, field text unknown") << int(Qt::Key_Backspace) << "" << keysym(0xff08);
    QTest::newRow("unmapped key with empty text") << int(Qt::Key_F1) << "" << none;
    QTest::newRow("unmapped key with text") << int(Qt::Key_Launch0) << "ok" << commit("ok");
}

void TestToviKeyboardWayland::keyTable()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    activate();

    const uint before = uint(::time(nullptr));
    QVERIFY(link->keyEvent(Qt::Key(key), text, Qt::ShiftModifier));
    QStringList sent = takeLines();
    const uint after = uint(::time(nullptr));

    // Key symbols carry whole seconds since the epoch.
    for (QString &line : sent) {
        if (!line.startsWith(QLatin1String("keysym ")))
            continue;
        const uint t = line.section(QLatin1Char(' '), 2, 2).toUInt();
        QVERIFY2(t >= before && t <= after, qPrintable(line));
        line = withoutKeysymTime(line);
    }
    QCOMPARE(sent, expected);
}

void TestToviKeyboardWayland::localCopy_data()
{
    // A surrounding text (or none), then operations: "type:<text>", "bs"
    // (Backspace), "nfc:<text>" or "field:<surrounding_text command>"; and
    // every request they send.
    QTest::addColumn<QString>("surrounding");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("expected");

    const QString noText;
    const QStringList backspaceKey{"keysym 0 T 65288 1 0", "keysym 0 T 65288 0 0"};
    // What we typed ourselves is known to the byte; before it, the field's
    // own text is not, and the key goes instead.
    QTest::newRow("letter on an empty copy, then deleted")
        << noText << QStringList{"type:a", "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 a",
                       "delete_surrounding_text -1 1", "commit_string 0 "} + backspaceKey;
    QTest::newRow("insert in the middle")
        << "surrounding_text abc 1 1" << QStringList{"type:X", "bs", "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 X",
                       "delete_surrounding_text -1 1", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("two-byte character deleted as one")
        << "surrounding_text ab 2 2" << QStringList{"type:é", "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 é",
                       "delete_surrounding_text -2 2", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("four-byte character deleted as one")
        << noText << QStringList{"type:x", "type:😀", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 x",
                       "cursor_position 0 0", "commit_string 0 😀",
                       "delete_surrounding_text -4 4", "commit_string 0 "};
    QTest::newRow("character before the cursor from the client's text")
        << "surrounding_text a\\xe2\\x82\\xacb 4 4" << QStringList{"bs"}
        << QStringList{"delete_surrounding_text -3 3", "commit_string 0 "};
    QTest::newRow("backspace at position 0")
        << "surrounding_text abc 0 0" << QStringList{"bs"} << QStringList{};
    QTest::newRow("backspace with an empty copy")
        << noText << QStringList{"bs"} << backspaceKey;
    // The field said it is empty: there is nothing to delete.
    QTest::newRow("backspace in a field reported empty")
        << "surrounding_text  0 0" << QStringList{"bs"} << QStringList{};
    QTest::newRow("cursor past the end is taken as the end")
        << "surrounding_text ab 99 99" << QStringList{"bs", "bs", "bs"}
        << QStringList{"delete_surrounding_text -1 1", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("negative cursor is taken as the end")
        << "surrounding_text ab -1 -1" << QStringList{"type:c", "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 c",
                       "delete_surrounding_text -1 1", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("only continuation bytes before the cursor")
        << "surrounding_text \\x80\\x80 2 2" << QStringList{"bs"} << QStringList{};
    QTest::newRow("nfc tag advances the cursor by its bytes")
        << "surrounding_text ab 1 1" << QStringList{"nfc:04A1B2", "bs", "type:Z"}
        << QStringList{"cursor_position 0 0", "commit_string 0 04A1B2",
                       "delete_surrounding_text -1 1", "commit_string 0 ",
                       "cursor_position 0 0", "commit_string 0 Z"};
    QTest::newRow("nfc text is sent as utf-8")
        << noText << QStringList{"nfc:Zé€", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 Zé€",
                       "delete_surrounding_text -3 3", "commit_string 0 "};
    QTest::newRow("empty nfc text sends nothing")
        << noText << QStringList{"nfc:"} << QStringList{};
    // The client would get "A" only; the copy must not keep the "é".
    QTest::newRow("typed text with a NUL: the NUL is dropped, the rest typed")
        << "surrounding_text xy 2 2"
        << QStringList{QStringLiteral("type:A") + QChar(0) + QStringLiteral("é"), "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 Aé",
                       "delete_surrounding_text -2 2", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("nfc text with a NUL: the NUL is dropped, the rest typed")
        << "surrounding_text xy 2 2"
        << QStringList{QStringLiteral("nfc:A") + QChar(0) + QStringLiteral("é"), "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 Aé",
                       "delete_surrounding_text -2 2", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("nfc text of NULs only sends nothing")
        << noText << QStringList{QStringLiteral("nfc:") + QChar(0) + QChar(0)} << QStringList{};
    // Backspace removes the selection, as the field's own key would; the
    // deletion counts from the cursor, at either end of it.
    QTest::newRow("selection deleted, cursor at its end")
        << "surrounding_text hello 5 2" << QStringList{"bs", "bs"}
        << QStringList{"delete_surrounding_text -3 3", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    QTest::newRow("selection deleted, cursor at its start")
        << "surrounding_text hello 2 5" << QStringList{"bs"}
        << QStringList{"delete_surrounding_text 0 3", "commit_string 0 "};
    // The letter replaced the selection: the character before it is the b.
    QTest::newRow("typed over a selection")
        << "surrounding_text ab\xc3\xa9 4 2" << QStringList{"type:X", "bs", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 X",
                       "delete_surrounding_text -1 1", "commit_string 0 ",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
    // This compositor's reports are the field's text as it is: one that
    // looks like the text before the commit is taken all the same.
    QTest::newRow("report after a commit is the field's text")
        << "surrounding_text ab 2 2" << QStringList{"type:é", "field:surrounding_text ab 2 2", "bs"}
        << QStringList{"cursor_position 0 0", "commit_string 0 é",
                       "delete_surrounding_text -1 1", "commit_string 0 "};
}

void TestToviKeyboardWayland::localCopy()
{
    QFETCH(QString, surrounding);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, expected);
    activate();
    if (!surrounding.isEmpty())
        send(surrounding);

    for (const QString &op : operations) {
        if (op == QLatin1String("bs"))
            QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
        else if (op.startsWith(QLatin1String("type:"))) {
            if (const int nuls = op.count(QChar(0)))
                QTest::ignoreMessage(QtWarningMsg,
                                     qPrintable(QStringLiteral("Dropped %1 NUL characters from the input")
                                                    .arg(nuls)));
            QVERIFY(link->keyEvent(Qt::Key_A, op.mid(5), Qt::NoModifier));
        } else if (op.startsWith(QLatin1String("nfc:"))) {
            if (const int nuls = op.count(QChar(0)))
                QTest::ignoreMessage(
                    QtWarningMsg,
                    qPrintable(QStringLiteral("Dropped %1 control, format, separator or invalid characters from an NFC tag").arg(nuls)));
            link->nfcReceived(op.mid(4), link->activeField());
        } else if (op.startsWith(QLatin1String("field:"))) {
            send(op.mid(6));
        }
        // Each request goes out before the next compositor event could.
        barrier();
    }
    QCOMPARE(takeLinesWithoutTimes(), expected);
}

void TestToviKeyboardWayland::nfcTextIsDataNotKeystrokes_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("dropped");

    QTest::newRow("plain id") << QStringLiteral("04A1B2") << QStringLiteral("04A1B2") << 0;
    QTest::newRow("letters beyond ASCII kept") << QStringLiteral("Zé€😀") << QStringLiteral("Zé€😀") << 0;
    QTest::newRow("line feed, carriage return, tab")
        << QStringLiteral("04\nA1\r\tB2") << QStringLiteral("04A1B2") << 3;
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[2J04") << QStringLiteral("[2J04") << 1;
    QTest::newRow("backspace and delete") << QStringLiteral("04\x08\x7f") << QStringLiteral("04") << 2;
    QTest::newRow("C1 control") << QStringLiteral("04\u0085A1") << QStringLiteral("04A1") << 1;
    QTest::newRow("right-to-left override") << QStringLiteral("\u202e21A40") << QStringLiteral("21A40") << 1;
    QTest::newRow("zero-width characters")
        << QStringLiteral("0\u200b4\u200dA\ufeff1") << QStringLiteral("04A1") << 3;
    QTest::newRow("format character beyond the BMP")
        << QStringLiteral("04\U000e0001A1") << QStringLiteral("04A1") << 1;
    QTest::newRow("nothing but controls") << QStringLiteral("\r\n") << QString() << 2;
    // They break lines as CR and LF do.
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("04\u2028A1\u2029B2") << QStringLiteral("04A1B2") << 2;
    // Half a character is no text (it would arrive as "?").
    QTest::newRow("lone high surrogate")
        << QStringLiteral("04") + QChar(0xD800) + QStringLiteral("A1") << QStringLiteral("04A1") << 1;
    QTest::newRow("lone low surrogate at the end")
        << QStringLiteral("04A1") + QChar(0xDC00) << QStringLiteral("04A1") << 1;
    QTest::newRow("surrogates in the wrong order")
        << QStringLiteral("04") + QChar(0xDE00) + QChar(0xD83D) << QStringLiteral("04") << 2;
}

void TestToviKeyboardWayland::nfcTextIsDataNotKeystrokes()
{
    QFETCH(QString, uid);
    QFETCH(QString, typed);
    QFETCH(int, dropped);
    activate();

    if (dropped > 0) {
        // The count, never the text.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Dropped %1 control, format, separator or invalid characters from an NFC tag")
                                            .arg(dropped)));
    }
    link->nfcReceived(uid, link->activeField());
    QStringList expected;
    if (!typed.isEmpty())
        expected << QStringLiteral("cursor_position 0 0") << QStringLiteral("commit_string 0 ") + typed;
    QCOMPARE(takeLines(), expected);
}

// A badge read after the field was left must not reach that field; keys
// still go to the held context.
void TestToviKeyboardWayland::nfcWithoutActiveFieldIsDropped()
{
    activate();
    send(QStringLiteral("deactivate"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No text field is active: dropped 6 bytes"));
    link->nfcReceived(QStringLiteral("04A1B2"), link->activeField());
    QCOMPARE(takeLines(), QStringList());

    send(QStringLiteral("activate"));
    takeLines();
    link->nfcReceived(QStringLiteral("04A1B2"), link->activeField());
    QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 04A1B2"}));
}

void TestToviKeyboardWayland::longTextGoesInPieces_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("10000 ASCII characters") << QString(10000, QLatin1Char('A'));
    QTest::newRow("3-byte characters across the cuts") << QString(3001, QChar(0x20AC));
    QString mixed = QString(3998, QLatin1Char('x'));
    for (int i = 0; i < 1500; ++i)
        mixed += QStringLiteral("😀é");
    QTest::newRow("4-byte characters at the cut") << mixed;
    QTest::newRow("2-byte characters") << QString(5000, QChar(0xE9));
}

// libwayland takes the whole connection down for one message over 4096
// bytes; the field must get all of the text, and the copy stay exact.
void TestToviKeyboardWayland::longTextGoesInPieces()
{
    QFETCH(QString, text);
    activate();
    send(QStringLiteral("surrounding_text ab 1 1"));
    takeLines();

    QVERIFY(link->keyEvent(Qt::Key_A, text, Qt::NoModifier));

    QByteArray received;
    int pieces = 0;
    for (const QString &line : takeLines()) {
        if (line == QLatin1String("cursor_position 0 0"))
            continue;
        QVERIFY2(line.startsWith(QLatin1String("commit_string 0 ")), qPrintable(line.left(40)));
        const QByteArray piece = line.mid(16).toUtf8();
        QVERIFY2(piece.size() <= 4000, qPrintable(QString::number(piece.size())));
        // Each piece is whole characters: it survives a round trip.
        QCOMPARE(QString::fromUtf8(piece).toUtf8(), piece);
        received += piece;
        ++pieces;
    }
    QCOMPARE(received, text.toUtf8());
    QVERIFY(pieces > 1);

    // The copy holds a, the text, b: Backspace deletes the text's last
    // character, then the one before it.
    const QString lastCharacter = text.at(text.size() - 1).isLowSurrogate() ? text.right(2) : text.right(1);
    const int last = lastCharacter.toUtf8().size();
    QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
    QCOMPARE(takeLines(), QStringList({QStringLiteral("delete_surrounding_text -%1 %1").arg(last),
                                       QStringLiteral("commit_string 0 ")}));
    QVERIFY(compositor.isConnected());
}

void TestToviKeyboardWayland::tagTextIsCapped_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("typed");

    QTest::newRow("1024 bytes: typed whole") << QString(TextGate::MaxTagBytes, QLatin1Char('7')) << true;
    QTest::newRow("256 four-byte characters: typed whole") << QString(256, QChar(0)).replace(QChar(0), QStringLiteral("😀"))
                                                          << true;
    QTest::newRow("1025 bytes: dropped") << QString(TextGate::MaxTagBytes + 1, QLatin1Char('7')) << false;
    QTest::newRow("1 MiB: dropped") << QString(1 << 20, QLatin1Char('A')) << false;
    // What counts is what would be typed: the controls go first.
    QTest::newRow("1024 bytes after dropping controls: typed whole")
        << QString(TextGate::MaxTagBytes, QLatin1Char('7')) + QString(100, QLatin1Char('\r')) << true;
}

// No identifier is that long: longer text is dropped, never typed in part,
// and the connection and the next key are unharmed.
void TestToviKeyboardWayland::tagTextIsCapped()
{
    QFETCH(QString, uid);
    QFETCH(bool, typed);
    activate();

    if (uid.contains(QLatin1Char('\r')))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Dropped 100 control")));
    if (!typed)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("An NFC tag's text of \\d+ bytes is over the "
                                                               "limit of 1024 bytes: dropped")));
    link->nfcReceived(uid, link->activeField());
    QVERIFY(link->keyEvent(Qt::Key_K, QStringLiteral("k"), Qt::NoModifier));

    QStringList expected;
    if (typed) {
        const QString whole = uid.remove(QLatin1Char('\r'));
        expected << QStringLiteral("cursor_position 0 0") << QStringLiteral("commit_string 0 ") + whole;
    }
    expected << QStringLiteral("cursor_position 0 0") << QStringLiteral("commit_string 0 k");
    QCOMPARE(takeLines(), expected);
    QVERIFY(compositor.isConnected());
}

// A thousand tags of the largest size at once, while the compositor reads
// nothing for a while: libwayland would end the connection for a request
// that finds its buffer and the socket full. Every tag arrives whole, once,
// in order.
void TestToviKeyboardWayland::tagBurstWhileTheCompositorIsBusy()
{
    activate();
    MessageLog log({QStringLiteral("tovi.keyboard.wayland")});
    QStringList uids;
    for (int i = 0; i < 1000; ++i)
        uids << QStringLiteral("%1:").arg(i, 4, 10, QLatin1Char('0')).leftJustified(TextGate::MaxTagBytes, QLatin1Char('x'));

    QVERIFY(compositor.command(QStringLiteral("stall 500")));
    for (const QString &uid : uids)
        link->nfcReceived(uid, link->activeField());

    QStringList received;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (const QString &line : takeLines()) {
                                     if (line.startsWith(QLatin1String("commit_string 0 ")))
                                         received << line.mid(16);
                                 }
                                 return received.size() >= uids.size();
                             }()),
                             20000);
    QCOMPARE(received, uids);
    QVERIFY(compositor.isConnected());
    // The burst did meet a full socket: the pacing was what kept it alive.
    QVERIFY(log.messages().contains(QStringLiteral("debug The compositor is not reading: holding requests back")));
}

void TestToviKeyboardWayland::waitingRequestsAskTheGateAgain_data()
{
    // What waits for a compositor that reads nothing for a while ("tag":
    // tags read in the field; "key": keys typed outside a press; "repeat":
    // one key held down, repeating), what the compositor does meanwhile,
    // and whether what still waits then goes to the field.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("goes");

    QTest::newRow("tags, field deactivated") << "tag" << "deactivate" << false;
    QTest::newRow("tags, focus moved on") << "tag" << "refocus" << false;
    QTest::newRow("repeats, field deactivated") << "repeat" << "deactivate" << false;
    QTest::newRow("repeats, focus moved on") << "repeat" << "refocus" << false;
    // The held context takes keys begun in its field.
    QTest::newRow("keys, field deactivated") << "key" << "deactivate" << true;
    QTest::newRow("keys, focus moved on") << "key" << "refocus" << false;
}

// The gate is asked when a request leaves, not only when it is queued:
// whatever waited behind a full socket while its field was left goes only
// where it may go at the moment it would go out.
void TestToviKeyboardWayland::waitingRequestsAskTheGateAgain()
{
    QFETCH(QString, source);
    QFETCH(QString, then);
    QFETCH(bool, goes);
    activate();
    const quint64 field = link->activeField();
    MessageLog log({QStringLiteral("tovi.keyboard.wayland")});

    // More than the socket holds, so that some still wait when the field
    // goes.
    const int count = 1000;
    const QString text(TextGate::MaxTagBytes, QLatin1Char('7'));
    QVERIFY(compositor.command(QStringLiteral("stall 500")));
    if (source == QLatin1String("repeat"))
        link->keyPressStarted();
    for (int i = 0; i < count; ++i) {
        if (source == QLatin1String("tag"))
            link->nfcReceived(text, field);
        else
            link->keyEvent(Qt::Key_7, text, Qt::NoModifier);
    }
    // Answered once the compositor reads again, with most requests waiting.
    QVERIFY(compositor.command(then));

    const QString committed = QStringLiteral("debug Committed %1 bytes to field %2").arg(text.size()).arg(field);
    const QString left = then == QLatin1String("deactivate") ? QStringLiteral("debug Field %1 inactive").arg(field)
                                                             : QStringLiteral("debug Field %1 active").arg(field + 1);
    const QRegularExpression dropped(QStringLiteral("^warning .*: dropped %1 bytes of input$").arg(text.size()));
    int sent = 0;
    int sentAfter = 0;
    int droppedCount = 0;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 barrier();
                                 sent = sentAfter = droppedCount = 0;
                                 bool after = false;
                                 for (const QString &message : log.messages()) {
                                     if (message == left)
                                         after = true;
                                     else if (message == committed)
                                         ++sent, sentAfter += after ? 1 : 0;
                                     else if (dropped.match(message).hasMatch())
                                         ++droppedCount;
                                 }
                                 return sent + droppedCount == count;
                             }()),
                             20000);
    if (source == QLatin1String("repeat"))
        link->keyPressEnded();
    QVERIFY(compositor.isConnected());
    if (goes) {
        QCOMPARE(droppedCount, 0);
        // Some did wait until after the deactivation.
        QVERIFY2(sentAfter > 0, qPrintable(QString::number(sent)));
    } else {
        QCOMPARE(sentAfter, 0);
        QVERIFY2(droppedCount > 0, qPrintable(QString::number(sent)));
    }
    takeLines();
}

// A compositor that stays away keeps only so much waiting in the keyboard:
// past the pacer's limits a request is dropped, with its size in the log,
// and what went before and after it arrives once, in order.
void TestToviKeyboardWayland::waitingRequestsAreBounded()
{
    activate();
    MessageLog log({QStringLiteral("tovi.keyboard.wayland")});
    // More bytes than may wait, in fewer requests than may wait.
    const int count = int(RequestPacer::MaxWaitingBytes / TextGate::MaxTagBytes) + 500;
    QVERIFY(count < RequestPacer::MaxWaitingRequests);
    QStringList uids;
    for (int i = 0; i < count; ++i)
        uids << QStringLiteral("%1:").arg(i, 4, 10, QLatin1Char('0')).leftJustified(TextGate::MaxTagBytes, QLatin1Char('x'));

    QVERIFY(compositor.command(QStringLiteral("stall 1000")));
    for (const QString &uid : uids)
        link->nfcReceived(uid, link->activeField());

    const QString drop = QStringLiteral("warning The compositor is not reading: dropped a request of %1 bytes of text;")
                             .arg(TextGate::MaxTagBytes);
    QStringList received;
    int dropped = 0;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (const QString &line : takeLines()) {
                                     if (line.startsWith(QLatin1String("commit_string 0 ")))
                                         received << line.mid(16);
                                 }
                                 dropped = 0;
                                 for (const QString &message : log.messages())
                                     dropped += message.startsWith(drop) ? 1 : 0;
                                 return received.size() + dropped >= count;
                             }()),
                             20000);
    QCOMPARE(received.size() + dropped, count);
    QVERIFY(dropped > 0);
    // In order, each once.
    int previous = -1;
    for (const QString &uid : received) {
        const int index = uid.left(4).toInt();
        QVERIFY2(index > previous, qPrintable(uid.left(5)));
        previous = index;
    }
    QVERIFY(compositor.isConnected());
    QVERIFY(link->keyEvent(Qt::Key_K, QStringLiteral("k"), Qt::NoModifier));
    QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 k"}));
}

void TestToviKeyboardWayland::hideFromKeyboardWhileInvisible()
{
    // Without a keyboard scene in this process the input method never
    // becomes visible; the scene's side is covered with the panel.
    activate();
    QVERIFY(!QGuiApplication::inputMethod()->isVisible());
    QTest::ignoreMessage(QtDebugMsg, "INPUT Panel onVisbileChanged. IsVisible  false");
    QTest::ignoreMessage(QtDebugMsg, "INPUT Panel onVisbileChanged. HIDE");
    link->hideFromKeyboard();
    QCOMPARE(takeLines(), QStringList({"deactivate"}));

    // Also on a context the compositor has deactivated already.
    send(QStringLiteral("deactivate"));
    link->hideFromKeyboard();
    QCOMPARE(takeLines(), QStringList({"deactivate"}));
}

void TestToviKeyboardWayland::requestToShowWithoutVirtualKeyboard_data()
{
    QTest::addColumn<bool>("fieldActive");

    QTest::newRow("no field") << false;
    QTest::newRow("field active") << true;
}

void TestToviKeyboardWayland::requestToShowWithoutVirtualKeyboard()
{
    // input-method v1 has no virtual keyboard: a request to show says so
    // and changes nothing, with or without a field.
    QFETCH(bool, fieldActive);
    if (fieldActive)
        activate();
    else
        send(QStringLiteral("deactivate"));
    barrier();
    takeLines();
    QSignalSpy announced(link, &ToviKeyboardWayland::activationChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no virtual keyboard")));
    link->setShownOnRequest(true);
    QVERIFY(!link->isShownOnRequest());
    QCOMPARE(link->isKeyboardShown(), fieldActive);
    QVERIFY(!announced.wait(100));
    barrier();
    QCOMPARE(takeLines(), QStringList());
}

void TestToviKeyboardWayland::contentTypeReachesTheField_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<bool>("sensitive");

    QTest::newRow("none") << "content_type 0 0" << 0u << 0u << false;
    QTest::newRow("number") << "content_type 0 3" << 0u << 3u << false;
    QTest::newRow("password") << "content_type 192 8" << 192u << 8u << true;
    QTest::newRow("sensitive data only") << "content_type 128 0" << 128u << 0u << true;
    // All 32 bits, as a client may send them.
    QTest::newRow("every bit") << "content_type -1 -1" << 0xffffffffu << 0xffffffffu << true;
}

void TestToviKeyboardWayland::contentTypeReachesTheField()
{
    QFETCH(QString, contentType);
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(bool, sensitive);

    activate();
    send(contentType);
    ToviKeyboardField *field = ToviKeyboardField::instance();
    QCOMPARE(field->contentHint(), hint);
    QCOMPARE(field->contentPurpose(), purpose);
    QCOMPARE(field->isSensitive(), sensitive);
    // It only informs the keyboard: nothing goes back to the compositor.
    QCOMPARE(takeLines(), QStringList());
}

void TestToviKeyboardWayland::newActivationIsANewField()
{
    activate();
    send(QStringLiteral("content_type 192 8"));
    send(QStringLiteral("surrounding_text secret 6 6"));
    ToviKeyboardField *field = ToviKeyboardField::instance();
    QVERIFY(field->isSensitive());
    QVERIFY(!field->atSentenceStart());

    QSignalSpy changed(field, &ToviKeyboardField::contentTypeChanged);
    activate();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(field->contentHint(), 0u);
    QCOMPARE(field->contentPurpose(), 0u);
    QVERIFY(!field->isSensitive());
    QVERIFY(field->atSentenceStart());
}

void TestToviKeyboardWayland::sentenceStartFollowsTheText_data()
{
    // A surrounding text (or none), then operations as in localCopy; and
    // whether a letter typed next starts a sentence.
    QTest::addColumn<QString>("surrounding");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("start");

    QTest::newRow("new field") << QString() << QStringList() << true;
    QTest::newRow("after the first letter") << QString() << QStringList{"type:H"} << false;
    QTest::newRow("field reports a sentence end") << "surrounding_text Done.\\s 6 6" << QStringList() << true;
    QTest::newRow("field reports a word") << "surrounding_text Done 4 4" << QStringList() << false;
    QTest::newRow("typed full stop and space") << "surrounding_text Done 4 4"
                                               << QStringList{"type:.", "type: "} << true;
    QTest::newRow("backspace back to the start") << QString() << QStringList{"type:H", "bs"} << true;
    QTest::newRow("backspace back over the space") << "surrounding_text Ok.\\s 4 4"
                                                   << QStringList{"bs"} << false;
    QTest::newRow("nfc text moves on like typed text") << "surrounding_text Id:\\s 4 4"
                                                       << QStringList{"nfc:04A1"} << false;
    // A letter replaces the selection: the text before it decides.
    QTest::newRow("selection from the start") << "surrounding_text hello 5 0" << QStringList() << true;
    QTest::newRow("selection after a word") << "surrounding_text hello 1 5" << QStringList() << false;
}

void TestToviKeyboardWayland::sentenceStartFollowsTheText()
{
    QFETCH(QString, surrounding);
    QFETCH(QStringList, operations);
    QFETCH(bool, start);

    activate();
    if (!surrounding.isEmpty())
        send(surrounding);
    for (const QString &op : operations) {
        if (op == QLatin1String("bs"))
            QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
        else if (op.startsWith(QLatin1String("type:")))
            QVERIFY(link->keyEvent(Qt::Key_A, op.mid(5), Qt::NoModifier));
        else if (op.startsWith(QLatin1String("nfc:")))
            link->nfcReceived(op.mid(4), link->activeField());
        barrier();
    }
    QCOMPARE(ToviKeyboardField::instance()->atSentenceStart(), start);
}

void TestToviKeyboardWayland::inputPanelModeHidesOnItsOwnSide()
{
    // Only the published protocol: the hide stays on the keyboard's side
    // and lasts until the compositor activates a field again.
    link->setInputPanelMode(true);
    activate();
    QSignalSpy activation(link, &ToviKeyboardWayland::activationChanged);
    link->hideFromKeyboard();
    QCOMPARE(activation.count(), 1);
    QCOMPARE(activation.at(0).at(0).toBool(), false);

    // The field is still active on the compositor's side: keys and NFC text
    // still reach it, and its deactivation announces nothing new.
    QVERIFY(link->isActive());
    QVERIFY(link->keyEvent(Qt::Key_X, QStringLiteral("x"), Qt::NoModifier));
    link->nfcReceived(QStringLiteral("04A1"), link->activeField());
    send(QStringLiteral("deactivate"));
    link->hideFromKeyboard();
    QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 x",
                                       "cursor_position 0 0", "commit_string 0 04A1"}));
    QCOMPARE(activation.count(), 1);

    send(QStringLiteral("activate"));
    QCOMPARE(activation.count(), 2);
    QCOMPARE(activation.at(1).at(0).toBool(), true);
    QCOMPARE(takeLines(), QStringList({"destroy", "language 0 en", "text_direction 0 1"}));

    // Hidden here and activated again without a deactivation in between:
    // the new activation shows it.
    link->hideFromKeyboard();
    send(QStringLiteral("activate"));
    QCOMPARE(activation.count(), 4);
    QCOMPARE(activation.at(2).at(0).toBool(), false);
    QCOMPARE(activation.at(3).at(0).toBool(), true);
    takeLines();

    link->setInputPanelMode(false);
    link->hideFromKeyboard();
    QCOMPARE(takeLines(), QStringList({"deactivate"}));
}

// Weston and KWin pass a deletion on to their text-input fields wrongly
// (KWin as index 1, length 0: nothing is deleted); the field's own
// Backspace deletes the right character on both.
void TestToviKeyboardWayland::inputPanelModeSendsBackspaceAsTheKey()
{
    link->setInputPanelMode(true);
    activate();
    send(QStringLiteral("surrounding_text Ok.\\s 4 4"));
    QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
    QCOMPARE(takeLinesWithoutTimes(), QStringList({"keysym 0 T 65288 1 0", "keysym 0 T 65288 0 0"}));
    // The copy follows: the space is gone, so no sentence starts here.
    QVERIFY(!ToviKeyboardField::instance()->atSentenceStart());
    link->setInputPanelMode(false);
}

void TestToviKeyboardWayland::keyboardThatHidItselfIsRestored_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("announced");

    const QStringList hidden{"hidden true", "shown false"};
    const QStringList back{"shown true", "hidden false"};
    // What comes into view is announced first: the panel's window stays
    // mapped from the keyboard to its handle and back.
    QTest::newRow("by the operator") << QStringList{"hide", "restore"} << hidden + back;
    QTest::newRow("hidden twice, restored once") << QStringList{"hide", "hide", "restore"} << hidden + back;
    QTest::newRow("restored twice") << QStringList{"hide", "restore", "restore"} << hidden + back;
    QTest::newRow("by the next field") << QStringList{"hide", "activate"} << hidden + back;
    QTest::newRow("focus moving") << QStringList{"hide", "refocus"} << hidden + back;
    // Its field gone, there is nothing to bring the keyboard back for.
    QTest::newRow("field deactivated")
        << QStringList{"hide", "deactivate", "restore"} << hidden + QStringList{"hidden false"};
    QTest::newRow("keyboard shown") << QStringList{"restore"} << QStringList();
}

void TestToviKeyboardWayland::keyboardThatHidItselfIsRestored()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, announced);

    link->setInputPanelMode(true);
    activate();
    QStringList heard;
    // The connections end with the test function, however it ends.
    QObject listener;
    auto record = [&heard](const char *what, bool on) {
        heard << QLatin1String(what) + QLatin1String(on ? " true" : " false");
    };
    connect(link, &ToviKeyboardWayland::activationChanged, &listener,
            [record](bool on) { record("shown", on); });
    connect(link, &ToviKeyboardWayland::hiddenHereChanged, &listener,
            [record](bool on) { record("hidden", on); });
    for (const QString &step : steps) {
        if (step == QLatin1String("hide"))
            link->hideFromKeyboard();
        else if (step == QLatin1String("restore"))
            link->restore();
        else
            send(step);
        QCOMPARE(link->isHiddenHere(), heard.lastIndexOf(QStringLiteral("hidden true"))
                                           > heard.lastIndexOf(QStringLiteral("hidden false")));
    }
    QCOMPARE(heard, announced);

    // A restore tells the compositor nothing: the field never stopped
    // being active, and keys still go to it.
    QStringList sent = takeLines();
    sent.removeAll(QStringLiteral("destroy"));
    sent.removeAll(QStringLiteral("language 0 en"));
    sent.removeAll(QStringLiteral("text_direction 0 1"));
    QCOMPARE(sent, QStringList());
    if (link->isActive()) {
        QVERIFY(link->keyEvent(Qt::Key_X, QStringLiteral("x"), Qt::NoModifier));
        QCOMPARE(takeLines(), QStringList({"cursor_position 0 0", "commit_string 0 x"}));
    }
    link->setInputPanelMode(false);
}

void TestToviKeyboardWayland::requestsLeaveWhenTheOperationEnds_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("lastRequest");

    QTest::newRow("letter") << "type" << "commit_string 0 q";
    QTest::newRow("return") << "return" << "keysym 0 T 65293 0 0";
    QTest::newRow("backspace") << "bs" << "commit_string 0 ";
    QTest::newRow("nfc tag") << "nfc" << "commit_string 0 04A1B2";
    QTest::newRow("hidden from the keyboard") << "hide" << "deactivate";
}

// Nothing runs Qt's event loop between the operation and the compositor's
// report, so nothing but the link itself can have sent its requests.
void TestToviKeyboardWayland::requestsLeaveWhenTheOperationEnds()
{
    QFETCH(QString, operation);
    QFETCH(QString, lastRequest);
    activate();
    send(QStringLiteral("surrounding_text ab 2 2"));

    // A second control connection, read with blocking waits only; it sees
    // every event line from the answer to its first command on.
    QLocalSocket watcher;
    watcher.connectToServer(compositor.controlPath());
    QVERIFY(watcher.waitForConnected(2000));
    auto readUntil = [&watcher](const std::function<bool(const QByteArray &)> &match) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            while (watcher.canReadLine()) {
                if (match(watcher.readLine()))
                    return true;
            }
            watcher.waitForReadyRead(100);
        }
        return false;
    };
    watcher.write("windows\n");
    QVERIFY(watcher.waitForBytesWritten(2000));
    QVERIFY(readUntil([](const QByteArray &line) { return line == "ok\n"; }));

    if (operation == QLatin1String("type")) {
        QVERIFY(link->keyEvent(Qt::Key_Q, QStringLiteral("q"), Qt::NoModifier));
    } else if (operation == QLatin1String("return")) {
        QVERIFY(link->keyEvent(Qt::Key_Return, QStringLiteral("\n"), Qt::NoModifier));
    } else if (operation == QLatin1String("bs")) {
        QVERIFY(link->keyEvent(Qt::Key_Backspace, QString(), Qt::NoModifier));
    } else if (operation == QLatin1String("nfc")) {
        link->nfcReceived(QStringLiteral("04A1B2"), link->activeField());
    } else {
        QTest::ignoreMessage(QtDebugMsg, "INPUT Panel onVisbileChanged. IsVisible  false");
        QTest::ignoreMessage(QtDebugMsg, "INPUT Panel onVisbileChanged. HIDE");
        link->hideFromKeyboard();
    }

    // Key symbols carry the time; only their place in the line matters here.
    auto sameRequest = [&lastRequest](QByteArray line) {
        if (line.endsWith('\n'))
            line.chop(1);
        return withoutKeysymTime(QString::fromUtf8(line)) == lastRequest;
    };
    QVERIFY2(readUntil(sameRequest),
             qPrintable(QStringLiteral("the compositor never got \"%1\"").arg(lastRequest)));
}

void TestToviKeyboardWayland::eventsAfterDestructionAreHarmless()
{
    activate();
    delete link;
    link = nullptr;
    QCOMPARE(takeLines(), QStringList({"destroy"}));

    // The compositor still sends to the input method object it knows; none
    // of it may reach the destroyed link.
    send(QStringLiteral("activate"));
    send(QStringLiteral("deactivate"));

    // Still connected: the round trip of the barrier went through.
    QVERIFY(compositor.isConnected());
}

QTEST_MAIN(TestToviKeyboardWayland)
#include "tst_tovikeyboardwayland.moc"

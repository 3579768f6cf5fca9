/*
 * Exercises the input-method protocol from both ends: commands on the compositor's control channel
 * must reach the test client as events, and requests the client is told to send must come back as
 * control-channel events with the same arguments. initTestCase starts one compositor and one
 * client that most tests share, and waits for im_bound; init clears both queues so that each row
 * sees only its own output. Each test activates first, so that a current context exists. Tests
 * that need a bare compositor, or that break the client's connection, start their own pair inside
 * the test so the shared pair is left as it was.
 */
#include "testcompositor.h"
#include "testinputmethodprocess.h"

#include <QtTest>

#include <cstring>

#include "input-method-unstable-v1-tovi-client-protocol.h"

// Needed so that QList<QByteArray> can be a test-data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<QByteArray>)

// The input-method protocol with its added request, end to end: a real
// libwayland client against the test compositor, observed through the
// control channel.
class TestInputMethodProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void derivedProtocolHasDeactivateAsOpcode14();
    void requestReachesControl_data();
    void requestReachesControl();
    void commandReachesInputMethod_data();
    void commandReachesInputMethod();
    void activateWithSurroundingText();
    void repeatedDeactivateReachesInputMethod();
    void badCommandIsRefused_data();
    void badCommandIsRefused();
    void commandsNeedABoundInputMethod_data();
    void commandsNeedABoundInputMethod();
    void secondInputMethodIsRefused();
    void nullPreferredLanguageIsFatalForLibwaylandClients();

private:
    void activate();

    TestCompositor m_compositor;
    TestInputMethodProcess m_im;
};

void TestInputMethodProtocol::initTestCase()
{
    // The compositor comes first because the client is started with its clientEnvironment.
    QVERIFY(m_compositor.start());
    QVERIFY(m_im.start(m_compositor.clientEnvironment()));
    // Waiting for im_bound means the first activate already has a bound input method.
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("im_bound")));
}

void TestInputMethodProtocol::init()
{
    m_compositor.clearEvents();
    m_im.clear();
}

void TestInputMethodProtocol::cleanupTestCase()
{
    // The client is stopped while the compositor still runs, so it exits because its stdin closed.
    m_im.stop();
    m_compositor.stop();
}

// Waiting for the client's activate line ensures that the new context is in place before anything
// is sent on it.
void TestInputMethodProtocol::activate()
{
    QVERIFY(m_compositor.command(QStringLiteral("activate")));
    QVERIFY(m_im.waitForLine("activate"));
}

void TestInputMethodProtocol::derivedProtocolHasDeactivateAsOpcode14()
{
    const wl_interface &context = zwp_input_method_context_v1_interface;
    // Fifteen requests in all: deactivate is the last one, at opcode 14, and it takes no
    // arguments.
    QCOMPARE(context.method_count, 15);
    QCOMPARE(context.methods[14].name, "deactivate");
    QCOMPARE(context.methods[14].signature, "");
    QCOMPARE(ZWP_INPUT_METHOD_CONTEXT_V1_DEACTIVATE, 14);
    // The published requests keep their opcodes.
    QCOMPARE(context.methods[0].name, "destroy");
    // Opcodes 0 to 13 stay as the published protocol numbers them.
    QCOMPARE(context.methods[13].name, "text_direction");
}

void TestInputMethodProtocol::requestReachesControl_data()
{
    QTest::addColumn<bool>("deactivatedFirst");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QList<QByteArray>>("args");

    // Each row names a request for send_request and gives the arguments the compositor must report
    // for it; they match the fixed values in send_request, with the keysym given in decimal.
    struct Row
    {
        const char *request;
        const char *event;
        QList<QByteArray> args;
    };
    const QList<Row> rows = {
        {"commit_string", "commit_string", {"7", "h\xc3\xa9llo w\xc3\xb6rld"}},
        {"commit_string_invalid_utf8", "commit_string", {"8", QByteArray("\xff\xfe\\ \x01")}},
        {"preedit_string", "preedit_string", {"9", "pre edit", ""}},
        {"preedit_styling", "preedit_styling", {"1", "2", "3"}},
        {"preedit_cursor", "preedit_cursor", {"-1"}},
        {"delete_surrounding_text", "delete_surrounding_text", {"-2", "2"}},
        {"cursor_position", "cursor_position", {"-3", "4"}},
        {"modifiers_map", "modifiers_map", {"Shift", "Control", "Mod1"}},
        {"keysym", "keysym", {"10", "1000", "65293", "1", "0"}},
        {"grab_keyboard", "grab_keyboard", {}},
        {"key", "key", {"11", "1001", "28", "1"}},
        {"modifiers", "modifiers", {"12", "1", "2", "4", "0"}},
        {"language", "language", {"13", "en"}},
        {"text_direction", "text_direction", {"14", "1"}},
        {"deactivate", "deactivate", {}},
    };
    // Every request is tried twice, on an active context and on a deactivated one: 30 rows from 15
    // requests.
    for (bool deactivated : {false, true}) {
        for (const Row &row : rows) {
            QTest::addRow("%s on %s context", row.request, deactivated ? "a deactivated" : "an active")
                << deactivated << QByteArray(row.request) << QString::fromLatin1(row.event) << row.args;
        }
    }
}

void TestInputMethodProtocol::requestReachesControl()
{
    QFETCH(bool, deactivatedFirst);
    QFETCH(QByteArray, request);
    QFETCH(QString, event);
    QFETCH(QList<QByteArray>, args);

    activate();
    // The deactivate comes from the compositor; the client keeps the context, so its requests
    // still have to reach the compositor.
    if (deactivatedFirst) {
        QVERIFY(m_compositor.command(QStringLiteral("deactivate")));
        QVERIFY(m_im.waitForLine("deactivate"));
    }
    m_im.send("send " + request);
    QList<QByteArray> received;
    // The received arguments are raw bytes, so the invalid UTF-8 row is compared byte for byte.
    QVERIFY(m_compositor.waitForEventBytes(event, &received));
    QCOMPARE(received, args);
}

void TestInputMethodProtocol::commandReachesInputMethod_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QList<QByteArray>>("args");

    // Built with an explicit length of 4 bytes and escaped for the command line; the client must
    // get back the raw bytes.
    const QString invalid = TestCompositor::escape(QByteArray("\xc3\x28 \xff", 4));
    QTest::newRow("surrounding text") << "surrounding_text abc 1 1"
                                      << QByteArray("surrounding_text")
                                      << QList<QByteArray>{"abc", "1", "1"};
    QTest::newRow("surrounding text with a selection") << "surrounding_text abcdef 1 4"
                                                       << QByteArray("surrounding_text")
                                                       << QList<QByteArray>{"abcdef", "1", "4"};
    QTest::newRow("surrounding text, escapes") << "surrounding_text a\\sb\\\\c\\nd 0 0"
                                               << QByteArray("surrounding_text")
                                               << QList<QByteArray>{"a b\\c\nd", "0", "0"};
    QTest::newRow("surrounding text, raw UTF-8") << QString::fromUtf8("surrounding_text h\xc3\xa9 3 3")
                                                 << QByteArray("surrounding_text")
                                                 << QList<QByteArray>{"h\xc3\xa9", "3", "3"};
    QTest::newRow("surrounding text, invalid UTF-8") << "surrounding_text " + invalid + " 2 2"
                                                     << QByteArray("surrounding_text")
                                                     << QList<QByteArray>{QByteArray("\xc3\x28 \xff", 4), "2", "2"};
    // The two spaces leave an empty text field between the command and the cursor.
    QTest::newRow("surrounding text, empty") << "surrounding_text  0 0"
                                             << QByteArray("surrounding_text")
                                             << QList<QByteArray>{"", "0", "0"};
    QTest::newRow("cursor beyond the text") << "surrounding_text abc 99 -1"
                                            << QByteArray("surrounding_text")
                                            << QList<QByteArray>{"abc", "99", "-1"};
    // 4294967295 comes back as -1 because the client prints the cursor as a signed value.
    QTest::newRow("cursor as unsigned") << "surrounding_text abc 4294967295 0"
                                        << QByteArray("surrounding_text")
                                        << QList<QByteArray>{"abc", "-1", "0"};
    QTest::newRow("reset") << "reset" << QByteArray("reset") << QList<QByteArray>{};
    QTest::newRow("content type") << "content_type 4 5" << QByteArray("content_type")
                                  << QList<QByteArray>{"4", "5"};
    QTest::newRow("invoke action") << "invoke_action 0 0" << QByteArray("invoke_action")
                                   << QList<QByteArray>{"0", "0"};
    QTest::newRow("invoke action, negative index") << "invoke_action 272 -2"
                                                   << QByteArray("invoke_action")
                                                   << QList<QByteArray>{"272", "-2"};
    QTest::newRow("commit state") << "commit_state 42" << QByteArray("commit_state")
                                  << QList<QByteArray>{"42"};
    QTest::newRow("preferred language") << "preferred_language de_DE"
                                        << QByteArray("preferred_language")
                                        << QList<QByteArray>{"de_DE"};
    // The trailing space gives one empty argument, which is not the same as the null language sent
    // by the bare command in the last test.
    QTest::newRow("preferred language, empty") << "preferred_language "
                                               << QByteArray("preferred_language")
                                               << QList<QByteArray>{""};
}

void TestInputMethodProtocol::commandReachesInputMethod()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, event);
    QFETCH(QList<QByteArray>, args);

    activate();
    QString error;
    QVERIFY2(m_compositor.command(command, &error), qPrintable(error));
    QList<QByteArray> received;
    QVERIFY(m_im.waitForLine(event, &received));
    QCOMPARE(received, args);
}

void TestInputMethodProtocol::activateWithSurroundingText()
{
    // Activating with text makes the compositor send surrounding_text, which the client reports
    // after the activate line.
    QVERIFY(m_compositor.command(QStringLiteral("activate hello\\sthere 5 2")));
    QVERIFY(m_im.waitForLine("activate"));
    QList<QByteArray> received;
    QVERIFY(m_im.waitForLine("surrounding_text", &received));
    QCOMPARE(received, (QList<QByteArray>{"hello there", "5", "2"}));
}

void TestInputMethodProtocol::repeatedDeactivateReachesInputMethod()
{
    activate();
    // The second deactivate of the same context is neither refused by the compositor nor ignored
    // by the client.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_compositor.command(QStringLiteral("deactivate")));
        QList<QByteArray> which;
        QVERIFY(m_im.waitForLine("deactivate", &which));
        QCOMPARE(which, QList<QByteArray>{"current"});
    }
}

void TestInputMethodProtocol::badCommandIsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown") << "frobnicate" << "unknown command";
    QTest::newRow("empty line") << "" << "unknown command";
    QTest::newRow("too few arguments") << "surrounding_text abc 1" << "usage: surrounding_text text cursor anchor";
    QTest::newRow("not a number") << "surrounding_text abc one 1" << "bad number";
    // 4294967296 is one above the largest unsigned 32-bit value, and -2147483649 is one below the
    // smallest signed one.
    QTest::newRow("beyond 32 bits") << "commit_state 4294967296" << "bad number";
    QTest::newRow("below 32 bits") << "invoke_action 0 -2147483649" << "bad number";
    QTest::newRow("unknown escape") << "surrounding_text a\\qb 0 0" << "bad escape";
    QTest::newRow("truncated hex escape") << "surrounding_text a\\x4 0 0" << "bad escape";
    QTest::newRow("activate with two arguments") << "activate abc 1" << "usage: activate [text cursor anchor]";
    // This process shows no windows, so every tap or touch_down position is off the windows.
    QTest::newRow("tap off the windows") << "tap 10 10" << "no window there";
    QTest::newRow("tap without coordinates") << "tap" << "usage: tap|click X Y [ms]";
    QTest::newRow("touch_down with a duration") << "touch_down 10 10 60" << "usage: touch_down X Y";
    QTest::newRow("touch_down off the windows") << "touch_down 10 10" << "no window there";
    QTest::newRow("touch_up without a touch") << "touch_up" << "no touch held";
}

void TestInputMethodProtocol::badCommandIsRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, error);

    activate();
    QString reason;
    QVERIFY(!m_compositor.command(command, &reason));
    QCOMPARE(reason, error);
    // A refused command leaves the connection usable.
    QVERIFY(m_compositor.command(QStringLiteral("reset")));
    QVERIFY(m_im.waitForLine("reset"));
}

void TestInputMethodProtocol::commandsNeedABoundInputMethod_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("activate") << "activate";
    QTest::newRow("deactivate") << "deactivate";
    QTest::newRow("surrounding_text") << "surrounding_text a 0 0";
    QTest::newRow("commit_state") << "commit_state 1";
}

void TestInputMethodProtocol::commandsNeedABoundInputMethod()
{
    QFETCH(QString, command);

    // A separate compositor with no client, so that no input method is ever bound to it.
    TestCompositor bare;
    QVERIFY(bare.start());
    QString reason;
    QVERIFY(!bare.command(command, &reason));
    QCOMPARE(reason, QStringLiteral("no input method bound"));
}

void TestInputMethodProtocol::secondInputMethodIsRefused()
{
    TestInputMethodProcess second;
    QVERIFY(second.start(m_compositor.clientEnvironment()));
    // No second im_bound arrives within 300 ms, so waitForEvent must return false.
    QVERIFY(!m_compositor.waitForEvent(QStringLiteral("im_bound"), nullptr, 300));
    // The first one is still the input method.
    activate();
}

// The published protocol does not mark the language nullable, and
// libwayland-client rejects a null string for it as a protocol error. The
// compositor sends a real null anyway (that is what the command is for), so a
// client built from the XML loses its connection.
void TestInputMethodProtocol::nullPreferredLanguageIsFatalForLibwaylandClients()
{
    // A separate compositor and client, because this client loses its connection and the shared
    // pair must stay usable.
    TestCompositor compositor;
    QVERIFY(compositor.start());
    TestInputMethodProcess im;
    QVERIFY(im.start(compositor.clientEnvironment()));
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_bound")));
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QVERIFY(im.waitForLine("activate"));

    QVERIFY(compositor.command(QStringLiteral("preferred_language")));
    // im_unbound shows that the client's connection was dropped after the null language.
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_unbound")));
    // The client never prints the line, because its dispatch fails before the handler runs.
    QVERIFY(!im.waitForLine("preferred_language", nullptr, 100));
}

// Runs without QGuiApplication: nothing here opens a window.
QTEST_GUILESS_MAIN(TestInputMethodProtocol)
#include "tst_inputmethodprotocol.moc"

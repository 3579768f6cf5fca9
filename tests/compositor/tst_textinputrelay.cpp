#include "testcompositor.h"
#include "testinputmethodprocess.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

// A real text-input client (weston-editor) paired with the test input method
// through the compositor: what the input method sends reaches the editor, and
// the editor's state reaches the input method.
class TestTextInputRelay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void committedTextArrivesInEditor();
    void requestIsRelayed_data();
    void requestIsRelayed();
    void editorStateReachesInputMethod_data();
    void editorStateReachesInputMethod();
    void focusLeavingEndsTheContext();

private:
    void startEditor();
    void focusEntry();

    TestCompositor m_compositor;
    TestInputMethodProcess m_im;
    QProcess m_editor;
};

void TestTextInputRelay::init()
{
    QVERIFY(m_compositor.start());
    QVERIFY(m_im.start(m_compositor.clientEnvironment()));
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("im_bound")));
    startEditor();
    focusEntry();
}

void TestTextInputRelay::cleanup()
{
    m_editor.kill();
    m_editor.waitForFinished(3000);
    m_im.stop();
    m_compositor.stop();
}

void TestTextInputRelay::startEditor()
{
    m_editor.setProcessEnvironment(m_compositor.clientEnvironment());
    m_editor.setProcessChannelMode(QProcess::ForwardedChannels);
    m_editor.start(QStringLiteral("weston-editor"), QStringList());
    QVERIFY2(m_editor.waitForStarted(5000), qPrintable(m_editor.errorString()));
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("map")));
}

// The editor's first entry sits at the top of its window; clicking it makes
// the editor activate its text input.
void TestTextInputRelay::focusEntry()
{
    QVERIFY(m_compositor.command(QStringLiteral("click 100 100")));
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("ti_activate")));
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("ti_enter")));
    QVERIFY(m_im.waitForLine("activate"));
    QList<QByteArray> surrounding;
    QVERIFY(m_im.waitForLine("surrounding_text", &surrounding));
    QCOMPARE(surrounding, (QList<QByteArray>{"Entry", "5", "5"}));
    // The editor ends its report with commit_state; after it on both sides,
    // nothing of the activation is left to mistake for later traffic.
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("ti_commit_state")));
    QVERIFY(m_im.waitForLine("commit_state"));
    m_compositor.clearEvents();
    m_im.clear();
}

void TestTextInputRelay::committedTextArrivesInEditor()
{
    m_im.send("commit \\sh\\xc3\\xa9llo");
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("ti_commit_string"), &args));
    QCOMPARE(args.value(1), QString::fromUtf8(" h\xc3\xa9llo"));

    // The editor inserted it and says so through its surrounding text.
    const QByteArray expected = "Entry h\xc3\xa9llo";
    QList<QByteArray> surrounding;
    QVERIFY(m_im.waitForLine("surrounding_text", &surrounding));
    QCOMPARE(surrounding, (QList<QByteArray>{expected, QByteArray::number(expected.size()),
                                             QByteArray::number(expected.size())}));

    QVERIFY(m_compositor.command(QStringLiteral("sync")));
    const QString shot = QDir(qEnvironmentVariable("TOVI_BUILD_DIR", QDir::tempPath()))
                             .filePath(QStringLiteral("textinputrelay.png"));
    QProcess grim;
    grim.setProcessEnvironment(m_compositor.clientEnvironment());
    grim.start(QStringLiteral("grim"), {shot});
    QVERIFY(grim.waitForFinished(10000));
    QCOMPARE(grim.exitCode(), 0);
    qInfo() << "screenshot:" << shot;
}

void TestTextInputRelay::requestIsRelayed_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("args");

    QTest::newRow("commit_string") << QByteArray("commit_string") << "ti_commit_string"
                                   << QStringList{"7", QString::fromUtf8("h\xc3\xa9llo w\xc3\xb6rld")};
    QTest::newRow("preedit_string") << QByteArray("preedit_string") << "ti_preedit_string"
                                    << QStringList{"9", "pre edit", ""};
    QTest::newRow("preedit_styling") << QByteArray("preedit_styling") << "ti_preedit_styling"
                                     << QStringList{"1", "2", "3"};
    QTest::newRow("preedit_cursor") << QByteArray("preedit_cursor") << "ti_preedit_cursor"
                                    << QStringList{"-1"};
    QTest::newRow("delete_surrounding_text") << QByteArray("delete_surrounding_text")
                                             << "ti_delete_surrounding_text" << QStringList{"-2", "2"};
    QTest::newRow("cursor_position") << QByteArray("cursor_position") << "ti_cursor_position"
                                     << QStringList{"-3", "4"};
    QTest::newRow("modifiers_map") << QByteArray("modifiers_map") << "ti_modifiers_map"
                                   << QStringList{"Shift", "Control", "Mod1"};
    QTest::newRow("keysym") << QByteArray("keysym") << "ti_keysym"
                            << QStringList{"10", "1000", "65293", "1", "0"};
    QTest::newRow("language") << QByteArray("language") << "ti_language" << QStringList{"13", "en"};
    QTest::newRow("text_direction") << QByteArray("text_direction") << "ti_text_direction"
                                    << QStringList{"14", "1"};
    QTest::newRow("deactivate hides the panel") << QByteArray("deactivate") << "ti_input_panel_state"
                                                << QStringList{"0"};
}

void TestTextInputRelay::requestIsRelayed()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, event);
    QFETCH(QStringList, args);

    m_im.send("send " + request);
    QStringList received;
    QVERIFY(m_compositor.waitForEvent(event, &received));
    QCOMPARE(received, args);
}

void TestTextInputRelay::editorStateReachesInputMethod_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("relay");

    // Right after the activation the editor reports its state; each piece
    // is seen both on the relay side and by the input method.
    QTest::newRow("content type") << QByteArray("content_type") << "ti_set_content_type";
    QTest::newRow("commit state") << QByteArray("commit_state") << "ti_commit_state";
}

void TestTextInputRelay::editorStateReachesInputMethod()
{
    QFETCH(QByteArray, event);
    QFETCH(QString, relay);

    // Typing a key makes the editor send its state again.
    m_im.send("commit x");
    QStringList relayed;
    QVERIFY(m_compositor.waitForEvent(relay, &relayed));
    QList<QByteArray> received;
    QVERIFY(m_im.waitForLine(event, &received));
    QList<QByteArray> expected;
    for (const QString &arg : relayed)
        expected.append(arg.toUtf8());
    QCOMPARE(received, expected);
}

void TestTextInputRelay::focusLeavingEndsTheContext()
{
    // Clicking the editor's second entry moves the text input there: the
    // input method sees its context deactivated and a new one activated.
    QVERIFY(m_compositor.command(QStringLiteral("click 100 260")));
    QList<QByteArray> which;
    QVERIFY(m_im.waitForLine("deactivate", &which));
    QVERIFY(m_im.waitForLine("activate"));
    QList<QByteArray> surrounding;
    QVERIFY(m_im.waitForLine("surrounding_text", &surrounding));
    QCOMPARE(surrounding.value(0), QByteArray("Numeric"));
}

QTEST_GUILESS_MAIN(TestTextInputRelay)
#include "tst_textinputrelay.moc"

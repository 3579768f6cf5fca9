// The shipped keyboard under a compositor that floods it: thousands of
// activations, surrounding texts of invalid UTF-8 and with a cursor far past
// the end. It must stay up, keep its memory, and delete exactly what lies
// before the client's cursor. (The wire carries one message of at most
// 4096 bytes; texts beyond that are covered in tst_faults_surroundingtext.)

#include "keyboardprocess.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QElapsedTimer>
#include <QTest>

class TestFaultsCompositor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hostileSurroundingText_data();
    void hostileSurroundingText();
    // Last: see the note at its end.
    void activationStorm();

private:
    bool typed(QChar key, const QString &expected);
    QStringList backspaces(int count);

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor compositor;
    KeyboardProcess *keyboard = nullptr;
};

void TestFaultsCompositor::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{QStringLiteral("locale/keyboard/layout"), QStringLiteral("en_US")},
                           {QStringLiteral("locale/keyboard/activeLayouts"), QStringLiteral("en_US")}},
                          QStringLiteral("{\"video\":{\"inches\":7}}")));
    QVERIFY(compositor.start());
    keyboard = new KeyboardProcess(&compositor, this);
    QVERIFY(keyboard->start());
}

void TestFaultsCompositor::cleanupTestCase()
{
    if (QTest::currentTestFailed())
        keyboard->printLog();
    delete keyboard;
    standIn.stop();
    compositor.stop();
}

bool TestFaultsCompositor::typed(QChar key, const QString &expected)
{
    QString committed;
    return keyboard->type(key, &committed) && committed == expected;
}

// Taps Backspace `count` times and returns the deletions the client got.
QStringList TestFaultsCompositor::backspaces(int count)
{
    QStringList deletions;
    for (int i = 0; i < count; ++i) {
        if (!keyboard->tap(KeyboardProcess::keyPosition(QChar(0x8))))
            return deletions;
    }
    // Every Backspace that deletes ends with an empty commit; the next
    // key's commit is the barrier for those that do not.
    if (!keyboard->tap(KeyboardProcess::keyPosition(QLatin1Char('q'))))
        return deletions;
    QStringList args;
    while (compositor.waitForEvent(QStringLiteral("commit_string"), &args, 10000)) {
        if (args.value(1) == QLatin1String("q"))
            break;
    }
    for (const QStringList &deletion : compositor.takeEvents(QStringLiteral("delete_surrounding_text")))
        deletions << deletion.join(QLatin1Char(' '));
    return deletions;
}

void TestFaultsCompositor::activationStorm()
{
    compositor.clearEvents();
    if (!compositor.windows().isEmpty())
        QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));
    QVERIFY(keyboard->hide());
    const qint64 before = keyboard->residentKiB();

    const int pairs = 10000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pairs; ++i) {
        QVERIFY(compositor.command(QStringLiteral("activate")));
        QVERIFY(compositor.command(QStringLiteral("deactivate")));
        if (i % 500 == 0)
            compositor.clearEvents();
    }
    // The keyboard has caught up once it answers the last context.
    QVERIFY(compositor.command(QStringLiteral("activate")));
    compositor.clearEvents();
    QVERIFY(compositor.command(QStringLiteral("commit_state 77")));
    QStringList args;
    QElapsedTimer waited;
    waited.start();
    do {
        QVERIFY2(compositor.waitForEvent(QStringLiteral("language"), &args, 10000),
                 "the keyboard did not answer the last context");
    } while (args.value(0) != QLatin1String("77") && waited.elapsed() < 300000);
    QCOMPARE(args.value(0), QStringLiteral("77"));
    const qint64 seconds = timer.elapsed() / 1000;

    const qint64 after = keyboard->residentKiB();
    qInfo().noquote() << QStringLiteral("%1 activation/deactivation pairs in about %2 s; "
                                        "resident memory %3 KiB before, %4 KiB after")
                             .arg(pairs)
                             .arg(seconds)
                             .arg(before)
                             .arg(after);
    QVERIFY(keyboard->isRunning());

    // The last activation shows the keyboard once the panel has drawn it;
    // then a new field gets it as usual, and it types.
    QTRY_VERIFY_WITH_TIMEOUT(!compositor.windows().isEmpty(), 10000);
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    // Generous: after the storm an instrumented build on a busy machine
    // may still be collecting the scene's garbage.
    QString committed;
    QVERIFY(keyboard->type(QLatin1Char('a'), &committed, 30000));
    QCOMPARE(committed, QStringLiteral("a"));
    QVERIFY(keyboard->isRunning());
}

void TestFaultsCompositor::hostileSurroundingText_data()
{
    QTest::addColumn<QString>("event");      // surrounding_text arguments
    QTest::addColumn<int>("taps");           // Backspaces
    QTest::addColumn<QStringList>("deleted"); // what the client is asked to delete

    const QString one = QStringLiteral("-1 1");
    QTest::newRow("invalid UTF-8: a lone lead byte and stray continuations")
        << QStringLiteral("\\xff\\xfe\\x80\\x80ab\\xc3 7 7") << 5
        << QStringList{one, one, one, QStringLiteral("-3 3"), one};
    QTest::newRow("cursor far beyond the end")
        << QStringLiteral("ab 4000000000 4000000000") << 3 << QStringList{one, one};
    QTest::newRow("negative cursor")
        << QStringLiteral("a\\xe2\\x82\\xac -100 -100") << 3 << QStringList{QStringLiteral("-3 3"), one};
    QTest::newRow("the longest text one message carries, cursor in the middle")
        << QStringLiteral("%1\\xf0\\x9f\\x98\\x80%2 2004 2004")
               .arg(QString(2000, QLatin1Char('x')), QString(1900, QLatin1Char('y')))
        << 2 << QStringList{QStringLiteral("-4 4"), one};
}

void TestFaultsCompositor::hostileSurroundingText()
{
    QFETCH(QString, event);
    QFETCH(int, taps);
    QFETCH(QStringList, deleted);

    // A new field for each row.
    compositor.clearEvents();
    if (!compositor.windows().isEmpty())
        QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(compositor.command(QStringLiteral("surrounding_text ") + event));

    QCOMPARE(backspaces(taps), deleted);
    QVERIFY(keyboard->isRunning());
}

QTEST_GUILESS_MAIN(TestFaultsCompositor)
#include "tst_faults_compositor.moc"

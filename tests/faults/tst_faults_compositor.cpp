// The shipped keyboard under a compositor that floods it: thousands of
// activations, surrounding texts of invalid UTF-8 and with a cursor far past
// the end. It must stay up, keep its memory, and delete exactly what lies
// before the client's cursor. (The wire carries one message of at most
// 4096 bytes; texts beyond that are covered in tst_faults_surroundingtext.)

#include "keyboardprocess.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QElapsedTimer>
#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
#define TOVI_INSTRUMENTED_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVI_INSTRUMENTED_ALLOCATOR
#endif
#endif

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
    bool caughtUp(int serial);
    bool keyboardSettled();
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
    QVERIFY(standIn.start({{KuvaParameters::layoutKey, QStringLiteral("en_US")},
                           {KuvaParameters::activeLayoutsKey, QStringLiteral("en_US")}},
                          KuvaParameters::systemInfo(7)));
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

// The link has taken every activation once it answers the last context, but
// the window may still be going through the shows and hides of earlier ones
// (a slow, e.g. instrumented, build lags far behind): a map or unmap seen now
// could be one of those. Settled means shown and no window change for a while.
bool TestFaultsCompositor::keyboardSettled()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        compositor.clearEvents();
        QTest::qWait(1000);
        const bool changed = !compositor.takeEvents(QStringLiteral("map")).isEmpty()
                             || !compositor.takeEvents(QStringLiteral("unmap")).isEmpty();
        if (!changed && !compositor.windows().isEmpty()) {
            qInfo().noquote() << QStringLiteral("the window settled within %1 ms of the last answer")
                                     .arg(waited.elapsed());
            return true;
        }
    }
    return false;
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
        if (!keyboard->tap(keyboard->keyPosition(QChar(0x8))))
            return deletions;
    }
    // Every Backspace that deletes ends with an empty commit; the next
    // key's commit is the barrier for those that do not.
    if (!keyboard->tap(keyboard->keyPosition(QLatin1Char('q'))))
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

// Activates a new field and waits until the keyboard answers its commit_state
// with `serial`: by then it has taken every earlier event.
bool TestFaultsCompositor::caughtUp(int serial)
{
    if (!compositor.command(QStringLiteral("activate")))
        return false;
    compositor.clearEvents();
    if (!compositor.command(QStringLiteral("commit_state %1").arg(serial)))
        return false;
    QStringList args;
    do {
        if (!compositor.waitForEvent(QStringLiteral("language"), &args, 120000))
            return false;
    } while (args.value(0) != QString::number(serial));
    return true;
}

void TestFaultsCompositor::activationStorm()
{
    compositor.clearEvents();
    if (!compositor.windows().isEmpty())
        QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QVERIFY(typed(QLatin1Char('a'), QStringLiteral("a")));
    QVERIFY(keyboard->hide());

    // Rounds of pairs sent as fast as the compositor takes them, each round
    // ending once the keyboard has caught up: the keyboard holds at most a
    // round's backlog, so its memory after each round must stay level.
    const int rounds = 4;
    const int pairsPerRound = 2500;
    // Anonymous memory: a leak shows there, while the resident figure also
    // moves by a whole window buffer (800x479x4 bytes, some 1.5 MiB) with
    // whether the window was mapped when it was read.
    QList<qint64> resident{keyboard->anonymousKiB()};
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < pairsPerRound; ++i) {
            QVERIFY(compositor.command(QStringLiteral("activate")));
            QVERIFY(compositor.command(QStringLiteral("deactivate")));
            if (i % 500 == 0)
                compositor.clearEvents();
        }
        QVERIFY2(caughtUp(1000 + round), "the keyboard did not answer the last context");
        resident << keyboard->anonymousKiB();
        if (round + 1 < rounds)
            QVERIFY(compositor.command(QStringLiteral("deactivate")));
    }
    QStringList figures;
    for (qint64 kib : qAsConst(resident))
        figures << QString::number(kib);
    qInfo().noquote() << QStringLiteral("%1 activation/deactivation pairs in about %2 s; "
                                        "anonymous memory before and after each round of %3: %4 KiB")
                             .arg(rounds * pairsPerRound)
                             .arg(timer.elapsed() / 1000)
                             .arg(pairsPerRound)
                             .arg(figures.join(QStringLiteral(", ")));
    QVERIFY(keyboard->isRunning());
#ifndef TOVI_INSTRUMENTED_ALLOCATOR
    // The first round may raise the allocator's high-water mark; later ones
    // reuse it (they add about 0.2 MiB together). A leak of 150 bytes a pair
    // would add more than a MiB over them. (An address-sanitized keyboard
    // holds freed memory in a quarantine of up to 256 MiB, so its figures
    // say nothing of this.)
    const qint64 laterGrowth = resident.last() - resident.at(1);
    QVERIFY2(laterGrowth < 1024,
             qPrintable(QStringLiteral("grew %1 KiB after the first round").arg(laterGrowth)));
#endif

    // The last activation shows the keyboard once the panel has drawn it;
    // then a new field gets it as usual, and it types.
    QVERIFY2(keyboardSettled(), "the keyboard window did not settle after the storm");
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QString committed;
    QVERIFY(keyboard->type(QLatin1Char('a'), &committed));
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

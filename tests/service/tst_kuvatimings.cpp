// The keyboard's waits for the platform service: what it ships with, and
// what the test hook TOVI_TEST_HOOK_TIMINGS may change.

#include "kuvatimings.h"

#include <QTest>

class TestKuvaTimings : public QObject
{
    Q_OBJECT

private slots:
    void shippedWithoutTheHook();
    void hook_data();
    void hook();
    void outOfRange_data();
    void outOfRange();
    void longTextNotEchoed_data();
    void longTextNotEchoed();
};

// This test runs without the hook: the program's timings are the shipped ones.
void TestKuvaTimings::shippedWithoutTheHook()
{
    QVERIFY(!qEnvironmentVariableIsSet(KUVATimings::TestHookVariable));
    QCOMPARE(KUVATimings::current().toString(),
             QStringLiteral("replyTimeoutMs=5000,serviceTestAttempts=10,serviceTestPauseMs=1000,"
                            "settingsRetryMs=3000,nfcTickMs=200,nfcTicksPerCheck=50"));
}

void TestKuvaTimings::hook_data()
{
    QTest::addColumn<QString>("text");
    // Empty: refused, and nothing changes.
    QTest::addColumn<QString>("result");

    const QString shipped = KUVATimings().toString();
    QTest::newRow("empty") << QString() << shipped;
    QTest::newRow("one value")
        << QStringLiteral("replyTimeoutMs=300")
        << QString(shipped).replace(QLatin1String("replyTimeoutMs=5000"), QLatin1String("replyTimeoutMs=300"));
    QTest::newRow("several, with blanks")
        << QStringLiteral(" settingsRetryMs = 200 ,nfcTickMs=20,")
        << QString(shipped)
               .replace(QLatin1String("settingsRetryMs=3000"), QLatin1String("settingsRetryMs=200"))
               .replace(QLatin1String("nfcTickMs=200"), QLatin1String("nfcTickMs=20"));
    QTest::newRow("unknown name") << QStringLiteral("replyTimeoutMs=300,timeout=1") << QString();
    QTest::newRow("zero") << QStringLiteral("serviceTestAttempts=0") << QString();
    QTest::newRow("negative") << QStringLiteral("serviceTestPauseMs=-5") << QString();
    QTest::newRow("not a number") << QStringLiteral("replyTimeoutMs=fast") << QString();
    QTest::newRow("no value") << QStringLiteral("replyTimeoutMs") << QString();
}

void TestKuvaTimings::hook()
{
    QFETCH(QString, text);
    QFETCH(QString, result);

    KUVATimings timings;
    QString problem;
    const bool read = KUVATimings::parse(text, &timings, &problem);
    QCOMPARE(read, !result.isEmpty());
    QCOMPARE(problem.isEmpty(), read);
    // A value that cannot be read changes nothing at all.
    QCOMPARE(timings.toString(), read ? result : KUVATimings().toString());
}

void TestKuvaTimings::outOfRange_data()
{
    QTest::addColumn<QString>("text");
    // The assignments as they were taken, and what the program reports.
    QTest::addColumn<QString>("taken");

    QTest::newRow("a tick of ten minutes") << QStringLiteral("nfcTickMs=600000") << QStringLiteral("nfcTickMs=60000");
    QTest::newRow("the largest integer") << QStringLiteral("replyTimeoutMs=2147483647")
                                         << QStringLiteral("replyTimeoutMs=60000");
    QTest::newRow("a retry every millisecond") << QStringLiteral("settingsRetryMs=1")
                                               << QStringLiteral("settingsRetryMs=50");
    QTest::newRow("a test without pauses") << QStringLiteral("serviceTestPauseMs=1,serviceTestAttempts=100000")
                                           << QStringLiteral("serviceTestPauseMs=20,serviceTestAttempts=100");
    QTest::newRow("ticks in range, checks out of it")
        << QStringLiteral("nfcTickMs=10,nfcTicksPerCheck=5000") << QStringLiteral("nfcTicksPerCheck=1000");
    QTest::newRow("all in range") << QStringLiteral("replyTimeoutMs=50,nfcTickMs=60000") << QString();
}

// A value outside what the keyboard can live with is taken at the nearest
// bound and named; the values in range are taken as they are.
void TestKuvaTimings::outOfRange()
{
    QFETCH(QString, text);
    QFETCH(QString, taken);

    KUVATimings timings;
    QString problem;
    QStringList clamped;
    QVERIFY(KUVATimings::parse(text, &timings, &problem, &clamped));
    QCOMPARE(clamped.join(QLatin1Char(',')), taken);

    // Taking the reported values changes nothing any more.
    KUVATimings again;
    QVERIFY(KUVATimings::parse(text, &again, &problem));
    QStringList none;
    QVERIFY(KUVATimings::parse(again.toString(), &again, &problem, &none));
    QCOMPARE(none, QStringList());
    QCOMPARE(again.toString(), timings.toString());
    for (const QString &assignment : clamped)
        QVERIFY2(timings.toString().contains(assignment), qPrintable(assignment));
}

void TestKuvaTimings::longTextNotEchoed_data()
{
    QTest::addColumn<QString>("text");

    const QString huge(120 * 1024, QLatin1Char('x'));
    QTest::newRow("a long value") << QStringLiteral("nfcTickMs=") + huge;
    QTest::newRow("a long name") << huge + QStringLiteral("=5");
    QTest::newRow("a long number") << QStringLiteral("replyTimeoutMs=") + QString(120 * 1024, QLatin1Char('9'));
}

// What the reader is told about a text it cannot read fits a log line,
// however long the text.
void TestKuvaTimings::longTextNotEchoed()
{
    QFETCH(QString, text);

    KUVATimings timings;
    QString problem;
    QVERIFY(!KUVATimings::parse(text, &timings, &problem));
    QVERIFY2(problem.size() < 200, qPrintable(problem.left(200)));
    // It says how long the part was that it could not read.
    QVERIFY2(problem.contains(QStringLiteral("(122880 characters)")), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestKuvaTimings)
#include "tst_kuvatimings.moc"

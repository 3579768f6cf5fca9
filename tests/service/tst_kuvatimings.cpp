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

QTEST_GUILESS_MAIN(TestKuvaTimings)
#include "tst_kuvatimings.moc"

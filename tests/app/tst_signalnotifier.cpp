// Unix signals into the event loop: none is ever taken by another thread
// (whose default action would end the process), none is taken twice, and
// requests come out in the order the kernel hands them over.

#include "signalnotifier.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

const QVector<int> used{SIGUSR1, SIGUSR2, SIGRTMIN};

bool sendToProcess(int signalNumber)
{
    return ::kill(::getpid(), signalNumber) == 0;
}

QList<int> numbers(const QSignalSpy &spy)
{
    QList<int> taken;
    for (const QList<QVariant> &arguments : spy)
        taken << arguments.at(0).toInt();
    return taken;
}

// Waits until `count` signals have come, or a second has gone by without one.
bool waitFor(QSignalSpy &spy, int count)
{
    while (spy.count() < count) {
        if (!spy.wait(1000))
            return false;
    }
    return true;
}

// A thread that keeps running until told to stop: the kernel may hand a
// process's signal to any running thread that does not block it.
class BusyThread : public QThread
{
public:
    std::atomic<bool> stop{false};

protected:
    void run() override
    {
        while (!stop.load())
            QThread::usleep(50);
    }
};

} // namespace

class TestSignalNotifier : public QObject
{
    Q_OBJECT

private slots:
    void waitingSignals_data();
    void waitingSignals();
    void otherThreadsNeverTakeThem();
    void whatWaitsWhenItGoesIsDropped();
};

void TestSignalNotifier::waitingSignals_data()
{
    // Sent while the event loop does not run, so that all of them wait at
    // once: what the keyboard sees of a burst from a script.
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QList<int>>("taken");

    const int rt = SIGRTMIN;
    QTest::newRow("one") << QList<int>{SIGUSR2} << QList<int>{SIGUSR2};
    QTest::newRow("real-time signals queue") << QList<int>{rt, rt, rt} << QList<int>{rt, rt, rt};
    QTest::newRow("a standard signal waits once") << QList<int>{SIGUSR2, SIGUSR2} << QList<int>{SIGUSR2};
    QTest::newRow("a hide waiting beside a show goes first")
        << QList<int>{SIGUSR2, SIGUSR1, SIGUSR2} << QList<int>{SIGUSR1, SIGUSR2};
    QTest::newRow("standard before real-time") << QList<int>{rt, SIGUSR1, rt} << QList<int>{SIGUSR1, rt, rt};
}

void TestSignalNotifier::waitingSignals()
{
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, taken);

    SignalNotifier notifier(used, SIG_IGN);
    QVERIFY(notifier.isListening());
    QSignalSpy received(&notifier, &SignalNotifier::received);
    for (const int number : sent)
        QVERIFY(sendToProcess(number));
    QVERIFY(waitFor(received, taken.size()));
    // Nothing more comes.
    QVERIFY(!received.wait(200));
    QCOMPARE(numbers(received), taken);
}

void TestSignalNotifier::otherThreadsNeverTakeThem()
{
    // Threads started after the block (here: all but QtTest's own, which
    // main() started after it) inherit it. SIGUSR1's default action would
    // end this test.
    SignalNotifier notifier(used, SIG_IGN);
    QSignalSpy received(&notifier, &SignalNotifier::received);
    BusyThread threads[4];
    for (BusyThread &thread : threads)
        thread.start();

    const int bursts = 200;
    for (int i = 0; i < bursts; ++i) {
        QVERIFY(sendToProcess(SIGRTMIN));
        QVERIFY(sendToProcess(SIGUSR1));
        if (i % 20 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(numbers(received).count(SIGRTMIN), bursts, 15000);
    for (BusyThread &thread : threads) {
        thread.stop = true;
        thread.wait();
    }
    QVERIFY(!received.wait(200));
    const QList<int> taken = numbers(received);
    QCOMPARE(taken.count(SIGRTMIN), bursts);
    QVERIFY(taken.count(SIGUSR1) >= 1);
    QVERIFY(taken.count(SIGUSR1) <= bursts);
}

void TestSignalNotifier::whatWaitsWhenItGoesIsDropped()
{
    // A signal that waited for the notifier is not left to the default
    // action that follows it: SIGUSR2 would end this test.
    {
        SignalNotifier notifier({SIGUSR2}, SIG_DFL);
        QVERIFY(sendToProcess(SIGUSR2));
    }
    QTest::qWait(50);

    // After it, its signals get the action it was given.
    {
        SignalNotifier notifier({SIGUSR1}, SIG_IGN);
    }
    QVERIFY(sendToProcess(SIGUSR1));
    QTest::qWait(50);

    // And the next notifier takes them again.
    SignalNotifier notifier(used, SIG_IGN);
    QSignalSpy received(&notifier, &SignalNotifier::received);
    QVERIFY(sendToProcess(SIGUSR2));
    QVERIFY(waitFor(received, 1));
    QCOMPARE(numbers(received), QList<int>{SIGUSR2});
}

int main(int argc, char *argv[])
{
    // As the program does: before the first thread, QtTest's included.
    SignalNotifier::blockInEveryThread(used);
    QCoreApplication app(argc, argv);
    TestSignalNotifier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signalnotifier.moc"

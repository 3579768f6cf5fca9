#ifndef SIGNALNOTIFIER_H
#define SIGNALNOTIFIER_H

#include <QObject>
#include <QVector>

class QSocketNotifier;

// Brings Unix signals into the event loop as received(), one per signal
// taken, in the order the kernel hands them over.
//
// The signals are blocked in every thread (blockInEveryThread(), before the
// first thread starts) and read from a signalfd by the event loop, so no
// thread ever runs a handler for them and no two are taken at once: each
// request is carried out after the one taken before it. The kernel still
// keeps only one of each standard signal waiting; real-time signals queue.
// When it goes, its signals get `afterwards` (SIG_DFL, SIG_IGN) and are
// unblocked in the thread that destroys it.
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    SignalNotifier(const QVector<int> &signalNumbers, void (*afterwards)(int), QObject *parent = nullptr);
    ~SignalNotifier() override;

    // Threads inherit the mask of the thread that starts them: called first
    // thing in main(), before Qt or a library starts one, it holds for all.
    // A thread that still took one of these would run its default action,
    // which ends the process for SIGUSR1, SIGUSR2 and SIGRTMIN.
    static bool blockInEveryThread(const QVector<int> &signalNumbers);

    bool isListening() const { return fd >= 0; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QVector<int> signalNumbers;
    void (*afterwards)(int);
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};

#endif // SIGNALNOTIFIER_H

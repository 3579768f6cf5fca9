#ifndef SIGNALNOTIFIER_H
#define SIGNALNOTIFIER_H

#include <QObject>
#include <QVector>

class QSocketNotifier;

// Brings Unix signals into the event loop: the handler only writes the
// signal's number to a socket, which the event loop reads and turns into
// received(), one per signal, in the order they came. A burst never blocks
// the handler. When it goes, its signals get `afterwards` (SIG_DFL, SIG_IGN).
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    SignalNotifier(const QVector<int> &signalNumbers, void (*afterwards)(int), QObject *parent = nullptr);
    ~SignalNotifier() override;

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readSocket();

    QVector<int> signalNumbers;
    void (*afterwards)(int);
    // [0] is read by the event loop, [1] written by the handler.
    int socket[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
};

#endif // SIGNALNOTIFIER_H

#ifndef TOVIKEYBOARDVISIBILITYSIGNALS_H
#define TOVIKEYBOARDVISIBILITYSIGNALS_H

#include <QObject>

class SignalNotifier;

// Show and hide by signal, as shell scripts send them: SIGUSR2 shows the
// keyboard, SIGUSR1 hides it and SIGRTMIN toggles it, each in the order the
// kernel hands them over. SIGRTMIN queues; of SIGUSR1 and SIGUSR2 the
// kernel keeps one of each waiting, and hands over SIGUSR1 first.
class ToviKeyboardVisibilitySignals : public QObject
{
    Q_OBJECT

public:
    explicit ToviKeyboardVisibilitySignals(QObject *parent = nullptr);

    // Blocked in every thread from the start of main(): their default
    // action ends the process, and a request that comes while the keyboard
    // starts waits to be carried out.
    static void blockEarly();

signals:
    void showRequested();
    void hideRequested();
    void toggleRequested();

private:
    void dispatch(int signalNumber);

    SignalNotifier *notifier = nullptr;
};

#endif // TOVIKEYBOARDVISIBILITYSIGNALS_H

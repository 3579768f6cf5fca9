#ifndef TOVIKEYBOARDVISIBILITYSIGNALS_H
#define TOVIKEYBOARDVISIBILITYSIGNALS_H

#include <QObject>

class SignalNotifier;

// Show and hide by signal, as shell scripts send them: SIGUSR2 shows the
// keyboard, SIGUSR1 hides it and SIGRTMIN toggles it, each in the order the
// signals came.
class ToviKeyboardVisibilitySignals : public QObject
{
    Q_OBJECT

public:
    explicit ToviKeyboardVisibilitySignals(QObject *parent = nullptr);

signals:
    void showRequested();
    void hideRequested();
    void toggleRequested();

private:
    void dispatch(int signalNumber);

    SignalNotifier *notifier = nullptr;
};

#endif // TOVIKEYBOARDVISIBILITYSIGNALS_H

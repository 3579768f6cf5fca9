#ifndef TOVIKEYBOARDVISIBILITYSIGNALS_H
#define TOVIKEYBOARDVISIBILITYSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Show and hide by signal, as shell scripts send them: SIGUSR2 shows the
// keyboard, SIGUSR1 hides it and SIGRTMIN toggles it. A handler may only
// write to a socket; the event loop reads it and emits the request.
class ToviKeyboardVisibilitySignals : public QObject
{
    Q_OBJECT

public:
    explicit ToviKeyboardVisibilitySignals(QObject *parent = nullptr);
    ~ToviKeyboardVisibilitySignals() override;

signals:
    void showRequested();
    void hideRequested();
    void toggleRequested();

private:
    static void handle(int signal);
    void dispatch();

    QSocketNotifier *notifier = nullptr;
};

#endif // TOVIKEYBOARDVISIBILITYSIGNALS_H

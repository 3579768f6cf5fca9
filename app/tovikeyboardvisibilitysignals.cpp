#include "tovikeyboardvisibilitysignals.h"

#include "signalnotifier.h"

#include <csignal>

namespace {

const QVector<int> visibilitySignals{SIGUSR1, SIGUSR2, SIGRTMIN};

} // namespace

void ToviKeyboardVisibilitySignals::blockEarly()
{
    SignalNotifier::blockInEveryThread(visibilitySignals);
}

ToviKeyboardVisibilitySignals::ToviKeyboardVisibilitySignals(QObject *parent)
    : QObject(parent)
{
    // Ignored when it goes rather than back to the default, which would end
    // the process for a late request to show.
    notifier = new SignalNotifier(visibilitySignals, SIG_IGN, this);
    connect(notifier, &SignalNotifier::received, this, &ToviKeyboardVisibilitySignals::dispatch);
}

void ToviKeyboardVisibilitySignals::dispatch(int signalNumber)
{
    if (signalNumber == SIGUSR2)
        emit showRequested();
    else if (signalNumber == SIGUSR1)
        emit hideRequested();
    else if (signalNumber == SIGRTMIN)
        emit toggleRequested();
}

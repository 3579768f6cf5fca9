#include "tovikeyboardquitsignals.h"

#include "signalnotifier.h"

#include <QCoreApplication>

#include <csignal>

namespace {

const QVector<int> quitSignals{SIGTERM, SIGINT};

} // namespace

void ToviKeyboardQuitSignals::blockEarly()
{
    SignalNotifier::blockInEveryThread(quitSignals);
}

ToviKeyboardQuitSignals::ToviKeyboardQuitSignals(QObject *parent)
    : QObject(parent)
{
    // Back to the default when it goes: a signal after that ends the
    // process at once.
    notifier = new SignalNotifier(quitSignals, SIG_DFL, this);
    connect(notifier, &SignalNotifier::received, this, [] { QCoreApplication::quit(); });
}

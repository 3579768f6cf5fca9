#include "signalnotifier.h"

#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t setOf(const QVector<int> &signalNumbers)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : signalNumbers)
        sigaddset(&set, number);
    return set;
}

} // namespace

bool SignalNotifier::blockInEveryThread(const QVector<int> &signalNumbers)
{
    const sigset_t set = setOf(signalNumbers);
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

SignalNotifier::SignalNotifier(const QVector<int> &numbers, void (*afterwards)(int), QObject *parent)
    : QObject(parent)
    , signalNumbers(numbers)
    , afterwards(afterwards)
{
    // Also blocked here, for the case nobody called blockInEveryThread():
    // then at least this thread never runs the default action while the
    // signalfd waits.
    blockInEveryThread(signalNumbers);
    const sigset_t set = setOf(signalNumbers);
    fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalNotifier::readSignals);
}

SignalNotifier::~SignalNotifier()
{
    delete notifier;
    if (fd >= 0) {
        // What is still waiting was meant for the notifier, not for the
        // default action that follows.
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        ::close(fd);
        fd = -1;
    }
    for (const int number : signalNumbers)
        ::signal(number, afterwards);
    const sigset_t set = setOf(signalNumbers);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalNotifier::readSignals()
{
    // One at a time, as a slot may destroy this object.
    const QPointer<SignalNotifier> self(this);
    signalfd_siginfo info;
    while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
        emit received(int(info.ssi_signo));
        if (!self)
            return;
    }
}

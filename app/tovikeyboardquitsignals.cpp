#include "tovikeyboardquitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read by the event loop, [1] written by the handler.
int signalPipe[2] = {-1, -1};

const int quitSignals[] = {SIGTERM, SIGINT};

} // namespace

ToviKeyboardQuitSignals::ToviKeyboardQuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // A burst of signals must not block the handler on a full pipe.
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);

    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ToviKeyboardQuitSignals::quit);

    struct sigaction action = {};
    action.sa_handler = &ToviKeyboardQuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

ToviKeyboardQuitSignals::~ToviKeyboardQuitSignals()
{
    // Back to the default: a signal after this ends the process at once.
    for (const int signal : quitSignals)
        ::signal(signal, SIG_DFL);
    delete notifier;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ToviKeyboardQuitSignals::handle(int signal)
{
    const char byte = char(signal);
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

void ToviKeyboardQuitSignals::quit()
{
    char bytes[16];
    const ssize_t got = ::read(signalPipe[0], bytes, sizeof bytes);
    (void)got;
    QCoreApplication::quit();
}

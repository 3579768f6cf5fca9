#include "tovikeyboardvisibilitysignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read by the event loop, [1] written by the handler.
int signalSocket[2] = {-1, -1};

// One byte per signal: SIGRTMIN is not a constant, so the byte says which.
enum Request : char { Show = 's', Hide = 'h', Toggle = 't' };

int visibilitySignals[3];

} // namespace

ToviKeyboardVisibilitySignals::ToviKeyboardVisibilitySignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0)
        return;
    // A burst of signals must not block the handler on a full socket.
    ::fcntl(signalSocket[1], F_SETFL, ::fcntl(signalSocket[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(signalSocket[0], F_SETFL, ::fcntl(signalSocket[0], F_GETFL) | O_NONBLOCK);

    notifier = new QSocketNotifier(signalSocket[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ToviKeyboardVisibilitySignals::dispatch);

    visibilitySignals[0] = SIGUSR1;
    visibilitySignals[1] = SIGUSR2;
    visibilitySignals[2] = SIGRTMIN;
    struct sigaction action = {};
    action.sa_handler = &ToviKeyboardVisibilitySignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : visibilitySignals)
        ::sigaction(signal, &action, nullptr);
}

ToviKeyboardVisibilitySignals::~ToviKeyboardVisibilitySignals()
{
    // Ignored from now on rather than back to the default, which would end
    // the process for a late request to show.
    for (const int signal : visibilitySignals)
        ::signal(signal, SIG_IGN);
    delete notifier;
    for (int &fd : signalSocket) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ToviKeyboardVisibilitySignals::handle(int signal)
{
    const char byte = signal == SIGUSR2 ? Show : signal == SIGUSR1 ? Hide : Toggle;
    const ssize_t written = ::write(signalSocket[1], &byte, 1);
    (void)written;
}

void ToviKeyboardVisibilitySignals::dispatch()
{
    // Every request in order: a hide right after a show ends hidden.
    char bytes[64];
    ssize_t got;
    while ((got = ::read(signalSocket[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            switch (bytes[i]) {
            case Show:
                emit showRequested();
                break;
            case Hide:
                emit hideRequested();
                break;
            case Toggle:
                emit toggleRequested();
                break;
            default:
                break;
            }
        }
    }
}

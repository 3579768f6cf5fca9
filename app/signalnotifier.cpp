#include "signalnotifier.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket each signal is written to, by signal number, plus one: 0 (how
// static storage starts) for none. A handler reads it, so it is lock-free.
constexpr int MaxSignal = 65;
std::atomic<int> socketFor[MaxSignal];

bool storeSocket(int signalNumber, int fd)
{
    if (signalNumber <= 0 || signalNumber >= MaxSignal)
        return false;
    socketFor[signalNumber].store(fd + 1);
    return true;
}

} // namespace

SignalNotifier::SignalNotifier(const QVector<int> &numbers, void (*afterwards)(int), QObject *parent)
    : QObject(parent)
    , signalNumbers(numbers)
    , afterwards(afterwards)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket) != 0)
        return;
    for (const int fd : socket)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    notifier = new QSocketNotifier(socket[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalNotifier::readSocket);

    struct sigaction action = {};
    action.sa_handler = &SignalNotifier::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        if (storeSocket(number, socket[1]))
            ::sigaction(number, &action, nullptr);
    }
}

SignalNotifier::~SignalNotifier()
{
    for (const int number : signalNumbers) {
        if (storeSocket(number, -1))
            ::signal(number, afterwards);
    }
    delete notifier;
    for (int &fd : socket) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalNotifier::handle(int signalNumber)
{
    if (signalNumber <= 0 || signalNumber >= MaxSignal)
        return;
    const int fd = socketFor[signalNumber].load() - 1;
    if (fd < 0)
        return;
    const char byte = char(signalNumber);
    const ssize_t written = ::write(fd, &byte, 1);
    (void)written;
}

void SignalNotifier::readSocket()
{
    char bytes[64];
    ssize_t got;
    while ((got = ::read(socket[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            emit received(int(static_cast<unsigned char>(bytes[i])));
    }
}

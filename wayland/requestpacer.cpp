/*
 * Writes Wayland requests at once while the socket takes them, and queues them in order, within a
 * count and byte budget, once a flush leaves data behind. A write notifier on the display's socket
 * then drives writable(), which flushes the backlog and runs the queued requests one by one until
 * the socket fills again or the queue empties, when the notifier is switched off.
 */
#include "requestpacer.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

RequestPacer::RequestPacer(wl_display *display, QObject *parent)
    : QObject(parent)
    , display(display)
{
    if (!display)
        return;
    notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Write, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, &RequestPacer::writable);
}

RequestPacer::~RequestPacer() = default;

void RequestPacer::send(std::function<void()> request, int textBytes)
{
    if (isHoldingBack()) {
        // Each queued request is charged its text plus a fixed overhead, so 10 bytes of text count
        // as 74.
        const qint64 bytes = RequestOverheadBytes + qMax(textBytes, 0);
        if (waiting.size() >= MaxWaitingRequests || waitingBytes + bytes > MaxWaitingBytes) {
            qCWarning(lcWayland) << "The compositor is not reading: dropped a request of" << textBytes
                                 << "bytes of text;" << waiting.size() << "requests of" << waitingBytes
                                 << "bytes wait already";
            return;
        }
        waiting.append({std::move(request), bytes});
        waitingBytes += bytes;
        return;
    }
    request();
    if (!flush()) {
        full = true;
        qCDebug(lcWayland) << "The compositor is not reading: holding requests back";
        notifier->setEnabled(true);
    }
}

void RequestPacer::clear()
{
    waiting.clear();
    waitingBytes = 0;
}

bool RequestPacer::flush()
{
    if (!display)
        return true;
    // Any other error is the connection's end, which Qt itself reports.
    return wl_display_flush(display) >= 0 || errno != EAGAIN;
}

void RequestPacer::writable()
{
    // What libwayland already holds must leave first; until it does, the notifier stays on and
    // fires again.
    if (!flush())
        return;
    full = false;
    while (!waiting.isEmpty()) {
        const Waiting next = waiting.takeFirst();
        waitingBytes -= next.bytes;
        next.request();
        if (!flush()) {
            full = true;
            return;
        }
    }
    notifier->setEnabled(false);
    qCDebug(lcWayland) << "The compositor reads again: requests sent";
}

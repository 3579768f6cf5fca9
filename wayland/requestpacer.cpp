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

void RequestPacer::send(std::function<void()> request)
{
    if (isHoldingBack()) {
        waiting.append(std::move(request));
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
    if (!flush())
        return;
    full = false;
    while (!waiting.isEmpty()) {
        const std::function<void()> request = waiting.takeFirst();
        request();
        if (!flush()) {
            full = true;
            return;
        }
    }
    notifier->setEnabled(false);
    qCDebug(lcWayland) << "The compositor reads again: requests sent";
}

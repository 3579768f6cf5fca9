#ifndef REQUESTPACER_H
#define REQUESTPACER_H

#include <QList>
#include <QObject>

#include <functional>

class QSocketNotifier;
struct wl_display;

// Sends the keyboard's requests to the compositor the moment an operation
// ends, and never faster than the compositor reads them. libwayland keeps a
// 4 KiB buffer of outgoing requests; when the socket is full and a request
// does not fit in that buffer, it ends the whole connection ("Error sending
// request: Resource temporarily unavailable"), and Qt the process with it.
// So once a flush finds the socket full, nothing more is written until it
// takes data again: the requests that come meanwhile wait here, in order.
class RequestPacer : public QObject
{
    Q_OBJECT

public:
    explicit RequestPacer(wl_display *display, QObject *parent = nullptr);
    ~RequestPacer() override;

    // Runs `request` (which writes one or a few small requests) and pushes
    // it onto the socket; or, while the socket is full or others wait,
    // queues it to run after them.
    void send(std::function<void()> request);
    // Drops whatever waits (nothing may be sent any more).
    void clear();

    bool isHoldingBack() const { return full || !waiting.isEmpty(); }
    int waitingCount() const { return waiting.size(); }

private:
    // False when the socket took only part of what libwayland held.
    bool flush();
    void writable();

    wl_display *display;
    QSocketNotifier *notifier = nullptr;
    QList<std::function<void()>> waiting;
    bool full = false;
};

#endif // REQUESTPACER_H

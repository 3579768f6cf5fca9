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
    // What may wait for a compositor that does not read, whichever limit
    // comes first. A burst of the most tags the NFC relay lets wait, each
    // at the text gate's cap, fits (1024 x 1 KiB), with room for the keys
    // of a few seconds; more than that is no longer a busy compositor but
    // a stuck one, and the keyboard's memory must not follow it.
    static constexpr int MaxWaitingRequests = 4096;
    static constexpr qint64 MaxWaitingBytes = 2 * 1024 * 1024;
    // What a waiting request costs besides its text.
    static constexpr qint64 RequestOverheadBytes = 64;

    explicit RequestPacer(wl_display *display, QObject *parent = nullptr);
    ~RequestPacer() override;

    // Runs `request` (which writes one or a few small requests carrying
    // `textBytes` bytes of text) and pushes it onto the socket; or, while
    // the socket is full or others wait, queues it to run after them. A
    // queued request decides for itself, when it runs, whether it still
    // goes. Past the limits above it is dropped, with a warning giving its
    // size.
    void send(std::function<void()> request, int textBytes = 0);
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
    struct Waiting
    {
        std::function<void()> request;
        qint64 bytes;
    };
    QList<Waiting> waiting;
    qint64 waitingBytes = 0;
    bool full = false;
};

#endif // REQUESTPACER_H

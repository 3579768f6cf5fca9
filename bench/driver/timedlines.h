#ifndef TIMEDLINES_H
#define TIMEDLINES_H

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>

struct TimedLine
{
    // benchNowMs() when the bytes were read, or for a stamped stream the
    // writer's own time stamp (same clock).
    double at = 0;
    QByteArray text;
};

// Lines of a pipe or socket, stamped as they are read. Waiting runs the
// event loop, so the stamp is taken the moment the data is there and every
// other source keeps being drained meanwhile. Lines nobody asks for are kept
// up to a limit, oldest dropped first.
class TimedLines : public QObject
{
    Q_OBJECT

public:
    explicit TimedLines(QObject *parent = nullptr);

    // Every line ends with " @<ms>", the writer's CLOCK_MONOTONIC time when
    // it wrote it: that time is taken, and the stamp cut off.
    void setStamped(bool on) { stamped = on; }

    void feed(const QByteArray &data);
    // No more lines will come (the writer is gone); waits end at once.
    void close();
    void reopen();

    // Takes the oldest line that matches, waiting up to timeoutMs for it.
    bool take(const std::function<bool(const QByteArray &)> &match, int timeoutMs, TimedLine *line = nullptr);
    bool takePrefix(const QByteArray &prefix, int timeoutMs, TimedLine *line = nullptr);
    // Forgets the lines that arrived so far and start with prefix.
    void drop(const QByteArray &prefix);

    // The last lines seen, for error reports.
    QString recent() const;

signals:
    void changed();

private:
    QByteArray partial;
    std::deque<TimedLine> lines;
    QStringList history;
    bool closed;
    bool stamped = false;
};

#endif // TIMEDLINES_H

#ifndef TIMEDLINES_H
#define TIMEDLINES_H

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>

struct TimedLine
{
    double at = 0; // benchNowMs() when the bytes were read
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

    void feed(const QByteArray &data);
    // No more lines will come (the writer is gone); waits end at once.
    void close();
    void reopen();

    // Takes the oldest line that matches, waiting up to timeoutMs for it.
    bool take(const std::function<bool(const QByteArray &)> &match, int timeoutMs, TimedLine *line = nullptr);
    bool takePrefix(const QByteArray &prefix, int timeoutMs, TimedLine *line = nullptr);

    // The last lines seen, for error reports.
    QString recent() const;

signals:
    void changed();

private:
    QByteArray partial;
    std::deque<TimedLine> lines;
    QStringList history;
    bool closed;
};

#endif // TIMEDLINES_H

/*
 * Splits incoming bytes into time-stamped lines and hands them out to callers that wait for one.
 * feed appends to a partial line and emits changed once per chunk that completed any line. take
 * scans the buffered lines oldest first and, when none matches, runs a nested event loop that
 * changed, close or the deadline ends. A short history for error reports is kept beside the buffer
 * and survives reopen.
 */
#include "timedlines.h"

#include "benchclock.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {
constexpr size_t KeptLines = 4096;
constexpr int HistoryLines = 12;
} // namespace

TimedLines::TimedLines(QObject *parent)
    : QObject(parent)
    , closed(false)
{
}

void TimedLines::feed(const QByteArray &data)
{
    // All lines completed by one chunk share the time it was read.
    const double now = benchNowMs();
    partial.append(data);
    int end;
    bool added = false;
    while ((end = partial.indexOf('\n')) >= 0) {
        TimedLine line{now, partial.left(end)};
        partial.remove(0, end + 1);
        // For "commit_string 3 h @1234.5" the stamp is 1234.5 and the text "commit_string 3 h". An
        // unparsable stamp leaves the read time and the whole text.
        const int stamp = stamped ? line.text.lastIndexOf(" @") : -1;
        if (stamp >= 0) {
            bool ok = false;
            const double at = line.text.mid(stamp + 2).toDouble(&ok);
            if (ok) {
                line.at = at;
                line.text.truncate(stamp);
            }
        }
        history.append(QString::fromLocal8Bit(line.text));
        if (history.size() > HistoryLines)
            history.removeFirst();
        lines.push_back(std::move(line));
        // Past 4096 unclaimed lines the oldest is dropped.
        if (lines.size() > KeptLines)
            lines.pop_front();
        added = true;
    }
    if (added)
        emit changed();
}

void TimedLines::close()
{
    closed = true;
    emit changed();
}

void TimedLines::reopen()
{
    closed = false;
    // A half line from the old writer goes with the buffer; the history stays for reports.
    partial.clear();
    lines.clear();
}

bool TimedLines::take(const std::function<bool(const QByteArray &)> &match, int timeoutMs, TimedLine *line)
{
    const double deadline = benchNowMs() + timeoutMs;
    for (;;) {
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (match(it->text)) {
                if (line)
                    *line = *it;
                // The function returns right after the erase, so the invalidated iterator is never
                // used again.
                lines.erase(it);
                return true;
            }
        }
        const double left = deadline - benchNowMs();
        // Lines buffered before close are still handed out; only a search that finds nothing ends
        // early.
        if (closed || left <= 0)
            return false;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &TimedLines::changed, &loop, &QEventLoop::quit);
        // The +1 rounds the truncated remainder up: 0.4 ms left waits 1 ms, not 0.
        timeout.start(int(left) + 1);
        loop.exec();
    }
}

void TimedLines::drop(const QByteArray &prefix)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&prefix](const TimedLine &line) { return line.text.startsWith(prefix); }),
                lines.end());
}

bool TimedLines::takePrefix(const QByteArray &prefix, int timeoutMs, TimedLine *line)
{
    return take([&prefix](const QByteArray &text) { return text.startsWith(prefix); }, timeoutMs, line);
}

QString TimedLines::recent() const
{
    return history.join(QLatin1Char('\n'));
}

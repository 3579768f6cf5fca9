/*
 * Follows a growing libwayland protocol log by byte offset, turning each complete line into a
 * Stamp, and offers static helpers that classify those lines. lines() is called again and again to
 * pick up new text. The helpers take the returned vector and an index into it. stampNow() and
 * elapsed() put the caller's own moments on the log's wrapping millisecond clock.
 */
#include "logtail.h"

#include <QFile>
#include <QRegularExpression>

#include <ctime>

namespace {
const QRegularExpression stamped(QStringLiteral("^\\[\\s*(\\d+)\\.(\\d+)\\]\\s+(.*)$"));

} // namespace

void LogTail::setPath(const QString &path)
{
    m_path = path;
    // Starting over at offset 0 with empty buffers, so the new file is read from its first byte.
    m_offset = 0;
    m_partial.clear();
    m_lines.clear();
}

const QVector<Stamp> &LogTail::lines()
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly) && file.size() > m_offset) {
        file.seek(m_offset);
        const QByteArray more = file.readAll();
        m_offset += more.size();
        // Bytes after the last newline stay in m_partial until a later call completes their line.
        m_partial += more;
        int end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
            const QRegularExpressionMatch match = stamped.match(line);
            // Lines without a stamp are dropped, so indexes into m_lines count stamped lines only.
            if (match.hasMatch())
                m_lines.append({match.captured(1).toDouble() + match.captured(2).toDouble() / 1000.0,
                                match.captured(3)});
        }
    }
    return m_lines;
}

double LogTail::stampNow()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Truncating to 32 bits makes the value wrap every 2^32 microseconds, which is 4294967.296 ms.
    const quint32 us = quint32(quint64(ts.tv_sec) * 1000000u + quint64(ts.tv_nsec) / 1000u);
    return us / 1000.0;
}

double LogTail::elapsed(double from, double to)
{
    const double wrap = 4294967296.0 / 1000.0;
    double d = to - from;
    // A difference beyond half a wrap is taken as having crossed it: from 4294967.0 to 5.0 gives
    // -4294962.0 plus the wrap, 5.296 ms.
    if (d < -wrap / 2)
        d += wrap;
    else if (d > wrap / 2)
        d -= wrap;
    return d;
}

bool LogTail::isText(const QString &message)
{
    return ((message.startsWith(QLatin1String("zwp_text_input_v3@")) || message.startsWith(QLatin1String("zwp_text_input_v1@")))
            && message.contains(QLatin1String(".commit_string(")))
           || (message.startsWith(QLatin1String("wl_keyboard@")) && message.contains(QLatin1String(".key("))
               && message.endsWith(QLatin1String(", 1)")));
}

int LogTail::countText(const QVector<Stamp> &log, int from)
{
    int n = 0;
    for (int i = from; i < log.size(); ++i)
        n += isText(log.at(i).message);
    return n;
}

bool LogTail::isFrame(const QVector<Stamp> &log, int i)
{
    // A buffer attached, then its surface committed.
    if (!log.at(i).message.startsWith(QLatin1String("-> wl_surface@"))
        || !log.at(i).message.endsWith(QLatin1String(".commit()")))
        return false;
    // The surface is the text before the first dot, arrow included, so the lines searched below
    // are that surface's own requests.
    const QString surface = log.at(i).message.section(QLatin1Char('.'), 0, 0);
    // Looks back at most 40 lines. Meeting an earlier commit of the same surface first means
    // nothing was attached for this commit.
    for (int j = i - 1; j >= 0 && j >= i - 40; --j) {
        const QString &m = log.at(j).message;
        if (m.startsWith(surface + QLatin1String(".attach(wl_buffer@")))
            return true;
        if (m.startsWith(surface + QLatin1String(".commit()")))
            return false;
    }
    return false;
}

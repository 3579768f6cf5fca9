#ifndef LOGTAIL_H
#define LOGTAIL_H

#include <QByteArray>
#include <QString>
#include <QVector>

// One line of libwayland's protocol log (WAYLAND_DEBUG): its stamp in ms
// and the message after it.
struct Stamp
{
    double ms;
    QString message;
};

// A protocol log file read as it grows; the stamped lines are kept.
class LogTail
{
public:
    explicit LogTail(const QString &path = QString()) : m_path(path) {}
    QString path() const { return m_path; }
    void setPath(const QString &path);
    // Every stamped line so far, the new ones read first.
    const QVector<Stamp> &lines();

    // libwayland's stamp of this moment: CLOCK_REALTIME's microseconds in
    // 32 bits, as ms.
    static double stampNow();
    // From one stamp to a later one, across the stamp's wrap.
    static double elapsed(double from, double to);
    // Text reaching the application: text-input's commit_string (v1, v3),
    // or a key press from a keyboard that types keys.
    static bool isText(const QString &message);
    static int countText(const QVector<Stamp> &log, int from = 0);
    // Whether line i commits a surface a buffer was attached to.
    static bool isFrame(const QVector<Stamp> &log, int i);

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_partial;
    QVector<Stamp> m_lines;
};

#endif // LOGTAIL_H

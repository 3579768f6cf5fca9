/*
 * Reads a process's memory and per-thread scheduling figures straight from /proc into a ProcStats,
 * whose sum methods add up the per-thread maps. A file that cannot be read gives an empty array
 * and so a zero, not an error. A zero resident size marks the whole snapshot invalid.
 */
#include "procstats.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The value of a "Name:\tvalue unit" line of a status file.
qint64 statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        // The colon in the match keeps "Pss" from taking a "Pss_Anon:" line. The value is the
        // first word after it, so "VmRSS:\t  1234 kB" gives 1234. A missing field gives 0.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

ProcStats ProcStats::read(qint64 pid)
{
    ProcStats stats;
    const QString dir = QStringLiteral("/proc/%1").arg(pid);

    stats.rssKb = statusField(readFile(dir + QStringLiteral("/status")), "VmRSS");
    const QByteArray rollup = readFile(dir + QStringLiteral("/smaps_rollup"));
    stats.pssKb = statusField(rollup, "Pss");
    stats.anonKb = statusField(rollup, "Anonymous");

    const QStringList tasks = QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const QString taskDir = dir + QStringLiteral("/task/") + task;
        // Threads sharing a comm name, such as a pool of workers, are summed into one entry of
        // each map.
        const QString name = QString::fromLocal8Bit(readFile(taskDir + QStringLiteral("/comm")).trimmed());
        stats.wakeupsByThread[name] += statusField(readFile(taskDir + QStringLiteral("/status")),
                                                   "voluntary_ctxt_switches");
        // "run-time-ns wait-time-ns timeslices"
        const QByteArray schedstat = readFile(taskDir + QStringLiteral("/schedstat"));
        // The first schedstat field is nanoseconds spent on a CPU: 1500000 becomes 1.5 ms.
        stats.cpuByThread[name] += double(schedstat.split(' ').value(0).toLongLong()) / 1e6;
    }
    // A process that is gone, or one whose status has no VmRSS, leaves rssKb at 0 and the snapshot
    // invalid.
    stats.valid = stats.rssKb > 0;
    return stats;
}

qint64 ProcStats::wakeups() const
{
    qint64 sum = 0;
    for (qint64 n : wakeupsByThread)
        sum += n;
    return sum;
}

double ProcStats::cpuMsAllThreads() const
{
    double sum = 0;
    for (double ms : cpuByThread)
        sum += ms;
    return sum;
}

/*
 * Reads a process's memory, CPU time and per-thread context switches from /proc at one moment, so
 * two readings can be compared through switchesBetween; without smaps_rollup the result stays
 * invalid and zeroed.
 */
#include "procfigures.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace {

// The value of a "Name: value unit" line.
qint64 field(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        // The colon keeps "Pss" from matching "Pss_Dirty"; "Pss: 1234 kB" gives 1234.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

qint64 switchesBetween(const ProcFigures &from, const ProcFigures &to)
{
    qint64 sum = 0;
    for (auto it = to.switches.begin(); it != to.switches.end(); ++it)
        sum += it.value() - from.switches.value(it.key());
    return sum;
}

QByteArray slurp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProcFigures readProc(qint64 pid)
{
    ProcFigures f;
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray rollup = slurp(dir + QStringLiteral("/smaps_rollup"));
    if (rollup.isEmpty())
        return f;
    f.privateDirtyMb = field(rollup, "Private_Dirty") / 1024.0;
    f.pssMb = field(rollup, "Pss") / 1024.0;
    // "pid (comm) state ..." : utime and stime are fields 14 and 15.
    const QByteArray stat = slurp(dir + QStringLiteral("/stat"));
    // Splitting after the last ')' survives spaces in comm; the list starts at field 3, so utime
    // is index 11.
    const QList<QByteArray> after = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // At 100 ticks per second a tick is 10 ms.
    const double tick = 1000.0 / sysconf(_SC_CLK_TCK);
    f.cpuMs = (after.value(11).toLongLong() + after.value(12).toLongLong()) * tick;
    for (const QString &task : QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = slurp(dir + QStringLiteral("/task/") + task + QStringLiteral("/status"));
        f.switches[task] = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
    }
    f.valid = true;
    return f;
}

#ifndef PROCSTATS_H
#define PROCSTATS_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What /proc says about a process at one moment.
class ProcStats
{
public:
    static ProcStats read(qint64 pid);

    bool isValid() const { return valid; }
    double rssMb() const { return rssKb / 1024.0; }
    // Its share of every page it maps (shared libraries split between the
    // processes that map them), and its anonymous memory (heap, stacks).
    double pssMb() const { return pssKb / 1024.0; }
    double anonymousMb() const { return anonKb / 1024.0; }
    // Times a thread went to sleep and was woken again (voluntary context
    // switches), summed over the threads alive now, by thread name.
    qint64 wakeups() const;
    qint64 wakeupsOf(const QString &thread) const { return wakeupsByThread.value(thread); }
    QStringList threads() const { return wakeupsByThread.keys(); }
    // Time on a CPU of the threads alive now with this name, in ms, to the
    // scheduler's nanosecond rather than the clock tick's 10 ms.
    double cpuMsOf(const QString &thread) const { return cpuByThread.value(thread); }
    // The same for all threads alive now.
    double cpuMsAllThreads() const;

private:
    bool valid = false;
    qint64 rssKb = 0;
    qint64 pssKb = 0;
    qint64 anonKb = 0;
    QMap<QString, qint64> wakeupsByThread;
    QMap<QString, double> cpuByThread;
};

#endif // PROCSTATS_H

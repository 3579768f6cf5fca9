#ifndef PROCFIGURES_H
#define PROCFIGURES_H

#include <QByteArray>
#include <QMap>
#include <QString>

// What /proc says of a process at one moment.
struct ProcFigures
{
    bool valid = false;
    double privateDirtyMb = 0;
    double pssMb = 0;
    double cpuMs = 0;        // user + system, all threads, the dead ones too
    QMap<QString, qint64> switches; // voluntary and not, by thread id
};

ProcFigures readProc(qint64 pid);
// Context switches from one reading to a later one: threads alive at the
// later one, from zero where they were not there yet.
qint64 switchesBetween(const ProcFigures &from, const ProcFigures &to);
// A file's whole text, or nothing.
QByteArray slurp(const QString &path);

#endif // PROCFIGURES_H

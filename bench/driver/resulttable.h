#ifndef RESULTTABLE_H
#define RESULTTABLE_H

#include "figure.h"
#include "samples.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// Collects every run's figures per subject and prints them side by side: the
// median over the runs with the smallest and largest run, then the ratio of
// the first subject's median to each other subject's.
class ResultTable
{
public:
    explicit ResultTable(const QStringList &subjects);

    void add(int subject, const QMap<Figure, double> &figures);
    QString render() const;

private:
    QStringList subjects;
    QVector<QMap<Figure, Samples>> samples;
};

#endif // RESULTTABLE_H

#ifndef RESULTTABLE_H
#define RESULTTABLE_H

#include "figure.h"
#include "samples.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// Collects every run's figures per subject and prints them side by side:
// median, min and max over the runs, and the ratio of the medians.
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

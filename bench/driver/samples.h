#ifndef SAMPLES_H
#define SAMPLES_H

#include <QVector>

// A set of measurements and its order statistics; percentiles by nearest
// rank.
class Samples
{
public:
    void add(double value) { values.append(value); }
    bool isEmpty() const { return values.isEmpty(); }
    int count() const { return values.size(); }

    double percentile(double p) const;
    // Of an even count, the mean of the middle two.
    double median() const;
    double min() const;
    double max() const;

private:
    QVector<double> values;
};

#endif // SAMPLES_H

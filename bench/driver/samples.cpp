/*
 * Computes order statistics on a sorted copy of the values, so the stored order, that of add,
 * never changes. Every statistic of an empty set is 0.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>

double Samples::percentile(double p) const
{
    if (values.isEmpty())
        return 0;
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: p = 50 of four values gives rank 2, index 1. The clamp turns p = 0 into the
    // smallest value and anything above 100 into the largest.
    const int rank = int(std::ceil(p / 100.0 * sorted.size()));
    return sorted.at(std::clamp(rank - 1, 0, int(sorted.size()) - 1));
}

double Samples::median() const
{
    if (values.isEmpty())
        return 0;
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const int n = sorted.size();
    // Five values give the third smallest; four give the mean of the second and third.
    return n % 2 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2)) / 2;
}

double Samples::min() const
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Samples::max() const
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

#pragma once

#include <QString>

#include <algorithm>
#include <vector>

// One line of the benchmark's table: the utility's figure against its baseline's.
struct Row
{
    QString what;
    double utility = 0; // median, in the unit below
    double baseline = 0;
    QString unit;
    QString target;
    int decimals = 3;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

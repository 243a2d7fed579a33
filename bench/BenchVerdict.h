#pragma once
// What a bench figure can say on a noisy machine: the median of its samples with a distribution-
// free 95 % interval (the order statistics that bracket the median with at least that confidence,
// from the binomial distribution with p = 1/2), and a verdict against a bound that accounts for
// it: met when the whole interval is inside the bound, missed when the whole interval is outside,
// undecided otherwise (more samples would say).

#include <cstddef>
#include <string>
#include <vector>

namespace BenchVerdict {

struct TInterval {
    double Median = 0;
    double Low = 0;  // the interval's ends; both NaN when there are too few samples for one
    double High = 0;
    std::size_t Samples = 0;
};

enum class TVerdict { Met, Missed, Undecided };

// NaN samples (failed runs) are left out. With fewer than six samples no 95 % interval exists.
TInterval MedianInterval(std::vector<double> samples, double confidence = 0.95);

// `strict`: the value must stay below the bound; otherwise it may reach it.
TVerdict Judge(const TInterval& interval, double bound, bool strict);
const char* Name(TVerdict verdict);

// The order of the i-th pair of an alternating schedule (A B, B A, A B, ...): true when A goes first.
inline bool AFirst(std::size_t pair)
{
    return pair % 2 == 0;
}

// Ratios a[i] / b[i] of pairs measured together.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b);

} // namespace BenchVerdict

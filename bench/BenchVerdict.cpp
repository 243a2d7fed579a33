/*
 * Turns raw samples into a median with an interval, and the interval into a verdict. Samples are
 * sorted, and binomial tail sums decide how far in from both ends the interval may start. When
 * there are too few samples the ends are NaN, which the judging step reads as undecided.
 */
#include "BenchVerdict.h"

#include <algorithm>
#include <cmath>

namespace BenchVerdict {

namespace {

// P(X <= k) for X ~ Binomial(n, 1/2), summed in logs so that large n stays exact enough.
double AtMost(std::size_t n, std::size_t k)
{
    // lgamma(n + 1) is ln n!, so each term is C(n, i) / 2^n without overflow; n = 6, k = 0 gives
    // 1/64.
    double sum = 0;
    for (std::size_t i = 0; i <= k && i <= n; ++i)
        sum += std::exp(std::lgamma(double(n) + 1) - std::lgamma(double(i) + 1) - std::lgamma(double(n - i) + 1) -
                        double(n) * std::log(2.0));
    return std::min(sum, 1.0);
}

} // namespace

TInterval MedianInterval(std::vector<double> samples, double confidence)
{
    // NaN has no place in an ordering, so it must go before the sort.
    samples.erase(std::remove_if(samples.begin(), samples.end(), [](double x) { return std::isnan(x); }),
                  samples.end());
    std::sort(samples.begin(), samples.end());
    TInterval r;
    const std::size_t n = samples.size();
    r.Samples = n;
    if (n == 0) {
        r.Median = r.Low = r.High = NAN;
        return r;
    }
    r.Median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // The widest k (1-based order statistic x(k) as the low end, x(n-k+1) as the high end) with
    // P(X < k) <= (1 - confidence) / 2 on either side.
    const double tail = (1 - confidence) / 2;
    // With n = 6 the tail is 0.025: 0.0156 passes and 0.109 does not, so k = 1 and the interval
    // runs from smallest to largest. With n = 5, 0.031 already fails and k stays 0.
    std::size_t k = 0;
    while (k + 1 <= n / 2 && AtMost(n, k) <= tail)
        ++k;
    if (k == 0) {
        r.Low = r.High = NAN;
        return r;
    }
    r.Low = samples[k - 1];
    r.High = samples[n - k];
    return r;
}

TVerdict Judge(const TInterval& interval, double bound, bool strict)
{
    if (std::isnan(interval.Low) || std::isnan(interval.High))
        return TVerdict::Undecided;
    // With a bound of 10, a High of exactly 10 is met only when not strict.
    const bool highInside = strict ? interval.High < bound : interval.High <= bound;
    const bool lowOutside = strict ? interval.Low >= bound : interval.Low > bound;
    if (highInside)
        return TVerdict::Met;
    if (lowOutside)
        return TVerdict::Missed;
    return TVerdict::Undecided;
}

const char* Name(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Met:
        return "met";
    case TVerdict::Missed:
        return "MISSED";
    case TVerdict::Undecided:
        return "undecided";
    }
    return "?";
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    // Unpaired samples at the end of the longer list are ignored.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

} // namespace BenchVerdict

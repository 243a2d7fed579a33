// The bench's verdicts: the median's 95 % interval taken from the order statistics the binomial
// distribution gives, and met / missed / undecided against a bound from the whole interval.
#include "BenchVerdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace BenchVerdict;

namespace {

std::vector<double> OneTo(int n)
{
    std::vector<double> v;
    for (int i = n; i >= 1; --i) // given out of order: the interval sorts them
        v.push_back(i);
    return v;
}

} // namespace

// The order statistics of the standard tables: n = 6 the extremes, 10 the 2nd and 9th, 15 the
// 4th and 12th, 20 the 6th and 15th; fewer than six samples give no 95 % interval.
TEST(Verdict, TheMediansIntervalIsTheTablesOrderStatistics)
{
    struct Case {
        int n;
        double low, high, median;
    } cases[] = {{6, 1, 6, 3.5}, {10, 2, 9, 5.5}, {15, 4, 12, 8}, {20, 6, 15, 10.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const TInterval i = MedianInterval(OneTo(c.n));
        EXPECT_EQ(i.Samples, std::size_t(c.n));
        EXPECT_EQ(i.Low, c.low);
        EXPECT_EQ(i.High, c.high);
        EXPECT_EQ(i.Median, c.median);
    }
    const TInterval few = MedianInterval(OneTo(5));
    EXPECT_EQ(few.Median, 3);
    EXPECT_TRUE(std::isnan(few.Low) && std::isnan(few.High));
    EXPECT_EQ(Judge(few, 100, false), TVerdict::Undecided);
}

// Failed runs (NaN) count as no sample at all.
TEST(Verdict, FailedRunsAreLeftOut)
{
    std::vector<double> v = OneTo(15);
    v.insert(v.begin() + 3, NAN);
    v.push_back(NAN);
    const TInterval i = MedianInterval(v);
    EXPECT_EQ(i.Samples, 15u);
    EXPECT_EQ(i.Low, 4);
    EXPECT_EQ(i.High, 12);
}

// Met only when the whole interval is inside, missed only when it is wholly outside; a strict
// bound is missed by an interval that starts on it.
TEST(Verdict, TheWholeIntervalDecides)
{
    TInterval i;
    i.Low = 0.9;
    i.Median = 1.0;
    i.High = 1.1;
    i.Samples = 15;
    EXPECT_EQ(Judge(i, 1.1, false), TVerdict::Met);
    EXPECT_EQ(Judge(i, 1.1, true), TVerdict::Undecided);
    EXPECT_EQ(Judge(i, 1.05, false), TVerdict::Undecided) << "the median inside, the interval not";
    EXPECT_EQ(Judge(i, 0.9, true), TVerdict::Missed);
    EXPECT_EQ(Judge(i, 0.9, false), TVerdict::Undecided);
    EXPECT_EQ(Judge(i, 0.8, false), TVerdict::Missed);
}

TEST(Verdict, PairsAlternateWhichGoesFirst)
{
    EXPECT_TRUE(AFirst(0));
    EXPECT_FALSE(AFirst(1));
    EXPECT_TRUE(AFirst(2));
    EXPECT_EQ(Ratios({2, 3, 9}, {1, 6}), (std::vector<double>{2, 0.5}));
}

/*
 * Holds pc::round_to_long to std::lround's results on halves, signed zero and large magnitudes,
 * and to zero for input that does not fit its range.
 */
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RoundToLong, RoundsAsLroundDoesHalvesAwayFromZero) {
  // 0.49999999999999994 is the largest double below 0.5: adding 0.5 gives exactly 1.0, so floor(x
  // + 0.5) would return 1 where lround returns 0.
  const double cases[] = {0.0,
                          -0.0,
                          0.4,
                          0.5,
                          0.6,
                          1.5,
                          2.5,
                          -0.5,
                          -1.5,
                          -2.4,
                          -2.5,
                          -2.6,
                          65534.5,
                          1193182.0 / 37.0,
                          0.49999999999999994,
                          -0.49999999999999994,
                          4503599627370495.5,
                          -4503599627370495.5,
                          1e15 + 0.5,
                          32767.4999};
  for (double x : cases) EXPECT_EQ(pc::round_to_long(x), std::lround(x)) << x;
}

TEST(RoundToLong, NanAndValuesPastItsRangeGiveZero) {
  EXPECT_EQ(pc::round_to_long(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(pc::round_to_long(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(pc::round_to_long(-1e19), 0);
  // The quotient is finite, about 1.2e306, so a check for NaN and infinity alone would miss it.
  EXPECT_EQ(pc::round_to_long(1193182.0 / 1e-300), 0);
}

}  // namespace

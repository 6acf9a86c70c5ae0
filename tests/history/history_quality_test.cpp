#include "history/history_quality.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The probing's figures of a minute become its row, under the minute's start.
TEST(HistoryQuality, AMinuteFromTheProbingsFigures) {
    constexpr std::int64_t kMinute = 1'800'000'000'000 / 60'000 * 60'000;
    const TQualityStats stats{6, 5, 10'000, 12'000, 19'000, 19'000, 2'500};
    EXPECT_EQ(QualityOfMinute(kMinute + 59'999, stats),
              (THistoryQuality{kMinute, 6, 5, 10'000, 12'000, 19'000, 19'000, 2'500}));
    EXPECT_EQ(QualityOfMinute(kMinute - 1, {}).MinuteMs, kMinute - 60'000);
}

TEST(HistoryQuality, LossAndMinutes) {
    THistoryQuality row;
    EXPECT_EQ(row.Loss(), 0.0);
    row.Sent = 8;
    row.Received = 6;
    EXPECT_DOUBLE_EQ(row.Loss(), 0.25);
    EXPECT_EQ(MinuteStartMs(119'999), 60'000);
    EXPECT_EQ(MinuteStartMs(-1), -60'000);
}

} // namespace

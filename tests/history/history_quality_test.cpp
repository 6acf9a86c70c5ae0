#include "history/history_quality.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

TEST(HistoryQuality, AMinuteFromItsRoundTrips) {
    constexpr std::int64_t kMinute = 1'800'000'000'000 / 60'000 * 60'000;
    const struct {
        const char* Name;
        std::vector<std::int64_t> Rtts; // in the order measured
        int Sent, Received;
        THistoryQuality Want; // MinuteMs left to the loop
    } cases[] = {
        {"nothing sent", {}, 0, 0, {0, 0, 0}},
        {"all lost", {}, 6, 0, {0, 6, 0}},
        {"one answer", {12'000}, 1, 1, {0, 1, 1, 12'000, 12'000, 12'000, 12'000, 0}},
        // Sorted 10 20 30 40: median the mean of 20 and 30; jitter in time order |30-10|, |10-40|,
        // |40-20| = 20, 30, 20.
        {"even count", {30, 10, 40, 20}, 4, 4, {0, 4, 4, 10, 25, 40, 40, 23}},
        {"odd count, a loss", {5, 7, 6}, 4, 3, {0, 4, 3, 5, 6, 7, 7, 1}},
        // Twenty values 1..20: the 95th percentile by nearest rank is the 19th.
        {"twenty",
         {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         20,
         20,
         {0, 20, 20, 1, 10, 19, 20, 1}},
        // Counts below what the round trips show are raised to it.
        {"counts too small", {8, 8}, 1, 0, {0, 2, 2, 8, 8, 8, 8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryQuality want = c.Want;
        want.MinuteMs = kMinute;
        // Any time within the minute names the minute.
        EXPECT_EQ(MinuteQuality(kMinute + 59'999, c.Rtts, c.Sent, c.Received), want);
    }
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

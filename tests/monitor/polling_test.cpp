#include "core/error.h"
#include "monitor/polling_timer.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

namespace tolvane::test {
namespace {

// The window starts the line monitor's timer at 1000 ms.
class PollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Timer.setTimerType(Qt::PreciseTimer); // remainingTime() then tells a restart apart
        Timer.start(1000);
    }
    QTimer Timer;
};

struct TPollingCase {
    const char* Text;
    int Interval;
    bool Active;
};

TEST_F(PollingTest, TextToInterval) {
    const TPollingCase cases[] = {
        {"5", 5000, true},       {"0", 0, false},
        {"3600", 3600000, true}, {"  7", 7000, true},
        {"$A", 10000, true},     {"0x0a", 10000, true},
        {"-5", 0, false},        {"2000000000", std::numeric_limits<int>::max(), true},
        {"abc", 0, false},       {"", 0, false},
        {"5 ", 0, false},        {"99999999999", 0, false},
    };
    for (const TPollingCase& c : cases) {
        Timer.start(1000);
        SetPollingInterval(Timer, c.Text, TConversion::Lenient);
        EXPECT_EQ(Timer.interval(), c.Interval) << c.Text;
        EXPECT_EQ(Timer.isActive(), c.Active) << c.Text;
    }
}

TEST_F(PollingTest, ChangedIntervalRestartsTheCount) {
    SetPollingInterval(Timer, "5", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 5000);
    EXPECT_GT(Timer.remainingTime(), 1000); // counted anew from the change, not the old second
}

TEST_F(PollingTest, SameIntervalLeavesTheRunningCountAlone) {
    SetPollingInterval(Timer, "5", TConversion::Lenient);
    QTest::qWait(500);
    const int before = Timer.remainingTime();
    ASSERT_LE(before, 4600);
    SetPollingInterval(Timer, "5", TConversion::Strict);
    SetPollingInterval(Timer, " +5", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_LE(Timer.remainingTime(), before);
}

TEST_F(PollingTest, ZeroStopsUntilAnotherValueComes) {
    SetPollingInterval(Timer, "0", TConversion::Lenient);
    EXPECT_FALSE(Timer.isActive());
    SetPollingInterval(Timer, "0", TConversion::Strict);
    EXPECT_FALSE(Timer.isActive());
    SetPollingInterval(Timer, "1", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 1000);
}

TEST_F(PollingTest, StrictConversionThrowsAndLeavesTheTimer) {
    SetPollingInterval(Timer, "5", TConversion::Strict);
    const std::string texts[] = {"abc", "", "1.5", "５"};
    for (const std::string& text : texts) {
        try {
            SetPollingInterval(Timer, text, TConversion::Strict);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const TError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' は整数値ではありません");
        }
        EXPECT_TRUE(Timer.isActive());
        EXPECT_EQ(Timer.interval(), 5000);
    }
}

} // namespace
} // namespace tolvane::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

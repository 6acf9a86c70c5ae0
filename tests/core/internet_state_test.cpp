#include "core/cp932.h"
#include "core/internet_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tolvane;

namespace {

constexpr TInternetState kStates[] = {TInternetState::Unknown, TInternetState::Normal,
                                      TInternetState::Degraded, TInternetState::Down,
                                      TInternetState::LoginPage};
constexpr TFaultLocation kLocations[] = {TFaultLocation::None, TFaultLocation::HomeNetwork,
                                         TFaultLocation::Line, TFaultLocation::BeyondLine,
                                         TFaultLocation::Quality};

} // namespace

TEST(InternetState, NamesAreDistinctAndTheTextsFitTheWindowsCharacterSet) {
    struct TCase {
        TInternetState State;
        const char* Text;
        const char* Name;
        std::size_t Cp932Bytes;
    };
    const TCase cases[] = {
        {TInternetState::Unknown, "未確認", "internet-unknown", 6},
        {TInternetState::Normal, "正常", "internet-up", 4},
        {TInternetState::Degraded, "品質低下", "internet-degraded", 8},
        {TInternetState::Down, "不通", "internet-down", 4},
        {TInternetState::LoginPage, "ログインページ", "internet-login-page", 14},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(InternetStateText(c.State), c.Text);
        EXPECT_EQ(InternetStateName(c.State), c.Name);
        const std::optional<std::string> cp932 = Utf8ToCp932Exact(InternetStateText(c.State));
        ASSERT_TRUE(cp932) << c.Name;
        EXPECT_EQ(cp932->size(), c.Cp932Bytes) << c.Name;
    }
    std::set<std::string_view> names;
    for (const TFaultLocation location : kLocations) {
        EXPECT_TRUE(Utf8ToCp932Exact(FaultLocationText(location))) << FaultLocationName(location);
        names.insert(FaultLocationName(location));
    }
    EXPECT_EQ(names.size(), std::size(kLocations));
}

// Where the fault is, by the router's reading (rows) and the internet's state (columns:
// unknown, normal, degraded, down, login page). h home network, l line, b beyond the line,
// q quality, - none.
TEST(InternetState, TheNearestFaultIsNamed) {
    struct TCase {
        TLineCondition Router;
        const char* Places;
    };
    const TCase cases[] = {
        {TLineCondition::Unknown, "--q--"},  {TLineCondition::Unreachable, "hhhhh"},
        {TLineCondition::Refused, "--q--"},  {TLineCondition::Down, "lllll"},
        {TLineCondition::Changing, "lllll"}, {TLineCondition::Manual, "lllll"},
        {TLineCondition::Up, "--qbb"},
    };
    for (const TCase& c : cases) {
        std::string places;
        for (const TInternetState state : kStates) {
            switch (LocateFault(c.Router, state)) {
            case TFaultLocation::HomeNetwork:
                places += 'h';
                break;
            case TFaultLocation::Line:
                places += 'l';
                break;
            case TFaultLocation::BeyondLine:
                places += 'b';
                break;
            case TFaultLocation::Quality:
                places += 'q';
                break;
            case TFaultLocation::None:
                places += '-';
                break;
            }
        }
        EXPECT_EQ(places, c.Places) << static_cast<int>(c.Router);
    }
    EXPECT_EQ(FaultLocationText(TFaultLocation::BeyondLine), "回線の先");
    EXPECT_EQ(FaultLocationName(TFaultLocation::HomeNetwork), "home-network");
}

TEST(InternetState, RouterViewOfACheck) {
    struct TCase {
        TOutcomeKind Kind;
        int Category;
        TLineCondition View;
    };
    const TCase cases[] = {
        {TOutcomeKind::Error, 0, TLineCondition::Unreachable},
        {TOutcomeKind::Failure, 0, TLineCondition::Refused},
        {TOutcomeKind::Success, 0, TLineCondition::Down},
        {TOutcomeKind::Success, 1, TLineCondition::Changing},
        {TOutcomeKind::Success, 2, TLineCondition::Up},
    };
    for (const TCase& c : cases) {
        TCheckOutcome outcome;
        outcome.Kind = c.Kind;
        outcome.Category = CategoryFromNumber(c.Category);
        EXPECT_EQ(ConditionOf(outcome), c.View);
    }
}

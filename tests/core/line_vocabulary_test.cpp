#include "core/check_outcome.h"
#include "core/line_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tolvane;

// The names others read (hooks, JSON, metrics) are fixed; a change that begins an incident is
// named as that incident.
TEST(LineVocabulary, NamesAreFixedAndSharedWhereTheIdeaIsOne) {
    EXPECT_STREQ(OutcomeKindName(TOutcomeKind::Success), "success");
    EXPECT_STREQ(OutcomeKindName(TOutcomeKind::Failure), "failure");
    EXPECT_STREQ(OutcomeKindName(TOutcomeKind::Error), "error");
    const struct {
        TLineEvent Event;
        const char* Name;
    } events[] = {
        {TLineEvent::LineUp, "line-up"},
        {TLineEvent::LineDown, "line-down"},
        {TLineEvent::Changing, "changing"},
        {TLineEvent::RouterRefused, "router-refused"},
        {TLineEvent::RouterUnreachable, "router-unreachable"},
        {TLineEvent::AddressChanged, "address-changed"},
        {TLineEvent::InternetDown, "internet-down"},
        {TLineEvent::InternetDegraded, "internet-degraded"},
        {TLineEvent::InternetUp, "internet-up"},
    };
    std::set<std::string> names;
    for (const auto& e : events) {
        EXPECT_STREQ(EventName(e.Event), e.Name);
        names.insert(EventName(e.Event));
    }
    EXPECT_EQ(names.size(), std::size(events));
    EXPECT_STREQ(EventName(TLineEvent::LineDown), IncidentKindName(TIncidentKind::LineDown));
    EXPECT_STREQ(EventName(TLineEvent::RouterRefused), IncidentKindName(TIncidentKind::RouterRefused));
    EXPECT_STREQ(EventName(TLineEvent::RouterUnreachable),
                 IncidentKindName(TIncidentKind::RouterUnreachable));
    EXPECT_STREQ(IncidentKindName(TIncidentKind::ManualDisconnect), "manual-disconnect");
    EXPECT_STREQ(EventName(TLineEvent::InternetDown), IncidentKindName(TIncidentKind::InternetDown));
    EXPECT_STREQ(EventName(TLineEvent::InternetDegraded), IncidentKindName(TIncidentKind::InternetDegraded));
    EXPECT_STREQ(IncidentKindName(static_cast<TIncidentKind>(6)), "");
}

// The stored and published numbers of the categories, both ways; an unknown number is down.
TEST(LineVocabulary, CategoryNumbers) {
    for (const int number : {0, 1, 2})
        EXPECT_EQ(CategoryNumber(CategoryFromNumber(number)), number);
    EXPECT_EQ(CategoryNumber(StateCategory(4)), 2);
    for (const int number : {-1, 3, 1000})
        EXPECT_EQ(CategoryFromNumber(number), TLineCategory::Down) << number;
}

TEST(LineVocabulary, StateNameOfAnIndex) {
    TLineStateTable table;
    FillStateNames(table);
    EXPECT_EQ(StateName(table, 4), "通信中");
    EXPECT_EQ(StateName(table, 7), "課金制限のため接続不可");
    for (const int index : {-1, 0, 8, 11})
        EXPECT_EQ(StateName(table, index), "不明") << index;
}

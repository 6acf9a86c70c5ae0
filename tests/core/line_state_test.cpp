#include "core/cp932.h"
#include "core/line_state.h"
#include "core/texts.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

std::string S(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

TLineStateTable Table() {
    TLineStateTable t;
    FillStateNames(t);
    return t;
}

const std::string kStart = Sjis(TText::StartMarker);
const std::string kEnd = Sjis(TText::EndMarker);

} // namespace

TEST(LineState, FillStateNamesWritesSevenNamesAndLeavesTheRest) {
    TLineStateTable t;
    t[0] = "http://x/";
    FillStateNames(t);
    EXPECT_EQ(t[0], "http://x/");
    EXPECT_EQ(t[4], S("通信中"));
    EXPECT_EQ(t[7], S("課金制限のため接続不可"));
    for (int i : {8, 9, 10, 11})
        EXPECT_TRUE(t[static_cast<std::size_t>(i)].empty()) << i;
}

struct ExtractCase {
    const char* name;
    std::string page;
    std::string expected;
};

TEST(LineState, ExtractStateTextCases) {
    const std::string cell = "</td><td class=\"v\">" + S("通信中") + "</td></tr>\r\n<tr><td>";
    const std::string endLower = S("割当ipアドレス");
    const ExtractCase cases[] = {
        {"no start marker", "<html>" + S("通信中") + kEnd + "</html>", ""},
        {"no end marker after start", kEnd + "x" + kStart + S("通信中"), ""},
        {"markers touching", kStart + kEnd, ""},
        {"markup kept as received", "<tr><td>" + kStart + cell + kEnd + "</td>", cell},
        {"end marker in small letters", kStart + "ABC" + endLower, "ABC"},
        {"first start, first end", "a" + kStart + "X" + kStart + "Y" + kEnd + "Z" + kEnd, "X" + kStart + "Y"},
        {"empty page", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractStateText(c.page, kStart, kEnd), c.expected) << c.name;
}

TEST(LineState, LowerCasingNeverTouchesATrailByte) {
    // "ア" is 0x83 0x41; lower-casing its trail byte would turn it into 0x83 0x61 ("ヂ"),
    // so an end marker written with "ヂ" must not match a page that says "ア".
    ASSERT_EQ(S("ア"), std::string("\x83\x41"));
    const std::string fake = S("割当IPヂドレス");
    EXPECT_EQ(ExtractStateText(kStart + "x" + fake + "y", kStart, kEnd), "");
    EXPECT_EQ(ExtractStateText(kStart + "x" + kEnd, kStart, fake), "");
    // A page byte 0x41 that is a trail byte does not match 'a' in the marker either.
    EXPECT_EQ(LowerCp932("\x83\x41"
                         "AB"),
              std::string("\x83\x41"
                          "ab"));
}

TEST(LineState, FindStateIndexAndCategory) {
    const auto t = Table();
    struct Case {
        std::string text;
        int index;
        int category;
    };
    const Case cases[] = {
        {"<td>" + S("通信中") + "</td>", 4, 2},
        {S("通信中") + " " + S("未設定"), 1, 0}, // lowest slot wins wherever it stands
        {S("未通信"), 6, 0},                     // does not contain 通信中
        {S("ダイヤル中"), 2, 1},
        {S("認証中"), 3, 1},
        {S("切断処理中"), 5, 1},
        {S("課金制限のため接続不可"), 7, 0},
        {"nothing known", -1, 0},
        {"", -1, 0},
    };
    for (const auto& c : cases) {
        const int index = FindStateIndex(t, c.text);
        EXPECT_EQ(index, c.index) << Cp932ToUtf8(c.text);
        EXPECT_EQ(CategoryNumber(StateCategory(index)), c.category) << Cp932ToUtf8(c.text);
    }
    // Slots 8-10 are searched when filled.
    auto extended = t;
    extended[9] = "SPARE";
    EXPECT_EQ(FindStateIndex(extended, "xx SPARE"), 9);
    for (int i : {0, 8, 9, 10, 11, 100, -7})
        EXPECT_EQ(StateCategory(i), TLineCategory::Down) << i;
}

TEST(LineState, ReadStatePageCutsBeforeSearching) {
    const auto t = Table();
    // A state name outside the markers is not read.
    EXPECT_EQ(ReadStatePage(t, S("未設定") + kStart + "<td>" + S("通信中") + "</td>" + kEnd), 4);
    EXPECT_EQ(ReadStatePage(t, S("通信中") + kStart + kEnd), -1);
}

TEST(LineState, ExtractWanAddressTakesTheFirstDottedQuadAfterTheEndMarker) {
    const std::string before = S("<tr><td>回線状態</td><td>通信中</td></tr><tr><td>");
    const struct {
        const char* name;
        std::string page;
        std::string expected;
    } cases[] = {
        {"table cell", before + kEnd + "</td><td>203.0.113.7</td>", "203.0.113.7"},
        {"lower-case ip in the marker", before + S("割当ipアドレス") + ": 10.0.0.1", "10.0.0.1"},
        {"address before the marker is not it", "198.51.100.1 " + before + kEnd + " - ", ""},
        {"no marker", "203.0.113.7", ""},
        {"part above 255", before + kEnd + " 256.1.1.1 ", ""},
        {"first good one wins", before + kEnd + " 1.2.3 then 9.8.7.6 and 5.5.5.5", "9.8.7.6"},
        {"longer digit runs are no address", before + kEnd + " 1.2.3.4.5 ", ""},
        {"version-like text", before + kEnd + " v12.1.1.1", "12.1.1.1"},
        {"beyond the reach", before + kEnd + std::string(kWanAddressReach, ' ') + "1.2.3.4", ""},
        {"after a double-byte text", before + kEnd + S("：") + "192.0.2.44", "192.0.2.44"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractWanAddress(c.page), c.expected) << c.name;
}

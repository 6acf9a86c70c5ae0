#include "core/cp932.h"
#include "core/texts.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Catalogue, StateNamesHaveTheirCp932Lengths) {
    const std::pair<TText, std::size_t> lengths[] = {
        {TText::State1, 6},  {TText::State2, 10},     {TText::State3, 6},
        {TText::State4, 6},  {TText::State5, 10},     {TText::State6, 6},
        {TText::State7, 22}, {TText::StartMarker, 8}, {TText::EndMarker, 14},
    };
    for (auto [id, len] : lengths)
        EXPECT_EQ(Sjis(id).size(), len) << Utf8(id);
}

TEST(Catalogue, EveryTextConvertsWithoutLossAndKnownBytes) {
    for (int i = 0; i < static_cast<int>(TText::Count); ++i) {
        const auto id = static_cast<TText>(i);
        EXPECT_EQ(Sjis(id).find('?'), std::string::npos) << Utf8(id);
        EXPECT_EQ(Cp932ToUtf8(Sjis(id)), Utf8(id));
    }
    // Wave dash as code page 932 has it (plain Shift_JIS would refuse U+FF5E).
    EXPECT_NE(Sjis(TText::DesignCaption).find("\x81\x60"), std::string::npos);
    // Full-width colon, half-width katakana ﾀｲﾑｱｳﾄ (one byte each), full-width brackets.
    EXPECT_EQ(Sjis(TText::StatusCaptionPrefix), "AirStation Status \x81\x46 ");
    EXPECT_EQ(Sjis(TText::MsgTimeout).substr(0, 6), "\xC0\xB2\xD1\xB1\xB3\xC4");
    EXPECT_EQ(Sjis(TText::MsgGetFailure),
              "HTTP GET Failure \x81\x69\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\x81\x6A");
    EXPECT_EQ(Sjis(TText::EndMarker), "\x8A\x84\x93\x96IP\x83\x41\x83\x68\x83\x8C\x83\x58");
}

TEST(Catalogue, Utf8WithFillsTheMarker) {
    EXPECT_EQ(Utf8With(TText::SettingsWriteError, "/x/meskudo.ini"), "/x/meskudo.ini に書き込めません");
    EXPECT_EQ(Utf8With(TText::NotAnInteger, "百"), "'百' は整数値ではありません");
    EXPECT_EQ(Utf8With(TText::AboutText, "ignored"), "Meskudo.exe Ver.0.0.2"); // no marker: unchanged
}

// The one duration in words that the notifications, the log and the history all use.
TEST(Catalogue, DurationWords) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0秒"},      {45, "45秒"},          {60, "1分"},           {754, "12分34秒"},
        {3600, "1時間"}, {3603, "1時間0分3秒"}, {7384, "2時間3分4秒"}, {-5, "0秒"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DurationWords(seconds), text) << seconds;
}

TEST(Cp932, ConversionReplacesWhatItCannotHold) {
    EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80"
                          "b"),
              "a?b"); // an emoji has no CP932 form
    EXPECT_EQ(Cp932ToUtf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Cp932ToUtf8(""), "");
}

// What goes to the router as given, or nothing: a replaced character would send another text.
TEST(Cp932, ExactConversionRefusesWhatItCannotHold) {
    EXPECT_EQ(Utf8ToCp932Exact("pass?word"), std::optional<std::string>("pass?word"));
    EXPECT_EQ(Utf8ToCp932Exact("パス～"), Utf8ToCp932("パス～"));
    EXPECT_EQ(Utf8ToCp932Exact(""), std::optional<std::string>(""));
    const std::string refused[] = {
        "a\xF0\x9F\x98\x80b", // an emoji
        "a\xFF"
        "b",         // not UTF-8
        "a\xE3\x83", // a sequence cut off at the end
    };
    for (const std::string& text : refused)
        EXPECT_EQ(Utf8ToCp932Exact(text), std::nullopt) << text;
}

TEST(Cp932, PrefixLengthStopsAtCharacterBoundaries) {
    const std::string text = "ab" + Utf8ToCp932("通信中"); // 2 + 6 bytes
    EXPECT_EQ(Cp932PrefixLength(text, 100), text.size());
    EXPECT_EQ(Cp932PrefixLength(text, 4), 4u);
    EXPECT_EQ(Cp932PrefixLength(text, 5), 4u); // byte 5 would split 信
    EXPECT_EQ(Cp932PrefixLength(text, 0), 0u);
    EXPECT_EQ(Cp932PrefixLength("a\x83", 5), 2u);        // a lone lead byte at the end stays
    EXPECT_EQ(Cp932PrefixLength("\xB1\xB2\xB3", 2), 2u); // half-width katakana are single bytes
}

#include "line_state.h"

#include "cp932.h"
#include "texts.h"

namespace tolvane {

void FillStateNames(TLineStateTable& table) {
    constexpr TText names[] = {TText::State1, TText::State2, TText::State3, TText::State4,
                               TText::State5, TText::State6, TText::State7};
    for (int i = 0; i < 7; ++i)
        table[static_cast<std::size_t>(i + 1)] = Sjis(names[i]);
}

std::string ExtractStateText(std::string_view page, std::string_view startMarker,
                             std::string_view endMarker) {
    if (startMarker.empty() || endMarker.empty())
        return {};
    const std::size_t p = LowerCp932(page).find(LowerCp932(startMarker));
    if (p == std::string::npos)
        return {};
    const std::string_view rest = page.substr(p + startMarker.size());
    const std::size_t q = LowerCp932(rest).find(LowerCp932(endMarker));
    if (q == std::string::npos || q == 0)
        return {};
    return std::string(rest.substr(0, q));
}

int FindStateIndex(const TLineStateTable& table, std::string_view text) {
    for (int i = 1; i <= 10; ++i) {
        const std::string& name = table[static_cast<std::size_t>(i)];
        if (!name.empty() && text.find(name) != std::string_view::npos)
            return i;
    }
    return kStateNotFound;
}

TLineCategory StateCategory(int stateIndex) {
    switch (stateIndex) {
    case 2:
    case 3:
    case 5:
        return TLineCategory::Changing;
    case 4:
        return TLineCategory::Up;
    default:
        return TLineCategory::Down;
    }
}

std::string StateName(const TLineStateTable& table, int stateIndex) {
    if (stateIndex < 1 || stateIndex > 10 || table[static_cast<std::size_t>(stateIndex)].empty())
        return std::string(Utf8(TText::UnknownState));
    return Cp932ToUtf8(table[static_cast<std::size_t>(stateIndex)]);
}

int ReadStatePage(const TLineStateTable& table, std::string_view page) {
    return FindStateIndex(table, ExtractStateText(page, Sjis(TText::StartMarker), Sjis(TText::EndMarker)));
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A dotted quad starting at i and not glued to other digits or dots on either side.
std::string QuadAt(std::string_view text, std::size_t i) {
    if (i > 0 && (IsDigit(text[i - 1]) || text[i - 1] == '.'))
        return {};
    std::size_t j = i;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (j >= text.size() || text[j] != '.')
                return {};
            ++j;
        }
        const std::size_t start = j;
        int value = 0;
        while (j < text.size() && IsDigit(text[j]) && j - start < 3)
            value = value * 10 + (text[j++] - '0');
        if (j == start || value > 255)
            return {};
    }
    if (j < text.size() &&
        (IsDigit(text[j]) || (text[j] == '.' && j + 1 < text.size() && IsDigit(text[j + 1]))))
        return {};
    return std::string(text.substr(i, j - i));
}

} // namespace

std::string ExtractWanAddress(std::string_view page) {
    const std::string marker = Sjis(TText::EndMarker);
    const std::size_t p = LowerCp932(page).find(LowerCp932(marker));
    if (p == std::string::npos)
        return {};
    const std::string_view after = page.substr(p + marker.size(), kWanAddressReach);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Never start inside a double-byte character: its trail byte may be a digit.
        if (IsCp932LeadByte(static_cast<unsigned char>(after[i]))) {
            ++i;
            continue;
        }
        if (IsDigit(after[i]))
            if (std::string quad = QuadAt(after, i); !quad.empty())
                return quad;
    }
    return {};
}

} // namespace tolvane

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

std::string ExtractStateText(std::string_view page, std::string_view startMarker, std::string_view endMarker) {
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

int StateCategory(int stateIndex) {
    switch (stateIndex) {
    case 2:
    case 3:
    case 5:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

int ReadStatePage(const TLineStateTable& table, std::string_view page) {
    return FindStateIndex(table,
                          ExtractStateText(page, Sjis(TText::StartMarker), Sjis(TText::EndMarker)));
}

} // namespace tolvane

// Arbitrary bytes as the router's status page: reading must never crash, and the
// cut-out is always a piece of the page.
#include "core/cp932.h"
#include "core/line_state.h"
#include "core/texts.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TLineStateTable table = [] {
        TLineStateTable t;
        FillStateNames(t);
        return t;
    }();
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string text = ExtractStateText(page, Sjis(TText::StartMarker), Sjis(TText::EndMarker));
    if (!text.empty() && page.find(text) == std::string_view::npos)
        std::abort();
    const int index = FindStateIndex(table, text);
    if (index != -1 && (index < 1 || index > 10))
        std::abort();
    const int category = CategoryNumber(StateCategory(index));
    if (category < 0 || category > 2)
        std::abort();
    if (LowerCp932(page).size() != size)
        std::abort();
    const std::size_t cut = Cp932PrefixLength(page, 63);
    if (cut > 63 || cut > size)
        std::abort();
    (void)Cp932ToUtf8(page.substr(0, 256));
    return 0;
}

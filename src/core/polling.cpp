#include "core/polling.h"

#include "core/error.h"
#include "core/texts.h"
#include "core/whole_number.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tolvane {

int PollingIntervalMs(const std::string& text, TConversion conversion) {
    const auto seconds = ParseWholeNumber(text);
    if (!seconds && conversion == TConversion::Strict)
        throw TError(Utf8With(TText::NotAnInteger, text));
    const std::int64_t ms = static_cast<std::int64_t>(seconds.value_or(0)) * 1000;
    return ms <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

} // namespace tolvane

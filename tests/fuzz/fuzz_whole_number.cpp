// Arbitrary text as a whole number: never crashes, and whatever it accepts reads back.
#include "core/whole_number.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = ParseWholeNumber(text);
    if (value && text.find_first_not_of(" \t+-$xX0123456789abcdefABCDEF") != std::string::npos)
        std::abort();
    if (value && ParseWholeNumber(std::to_string(*value)) != value)
        std::abort();
    return 0;
}

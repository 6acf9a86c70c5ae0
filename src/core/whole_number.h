#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// Reads a whole number the way the settings file and the interval field expect:
// optional leading blanks, then either an optional sign and decimal digits, or a
// hexadecimal prefix ("$", "0x" or "x", x in either case) and hexadecimal digits.
// Nothing may follow and the value must fit in 32 bits (hexadecimal up to FFFFFFFF,
// read as the signed 32-bit value with those bits). Anything else gives no value.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

} // namespace tolvane

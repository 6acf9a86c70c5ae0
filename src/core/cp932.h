#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Code page 932 byte strings. Everything the router sends and everything compared with
// it stays in these bytes; this module is the one place that converts to and from UTF-8.
namespace tolvane {

// True for the bytes that begin a double-byte character in code page 932.
constexpr bool IsCp932LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// UTF-8 -> CP932. Characters that CP932 cannot hold become '?'.
std::string Utf8ToCp932(std::string_view utf8);
// UTF-8 -> CP932 without replacing anything: empty when the text is not valid UTF-8 or holds
// a character that CP932 cannot hold.
std::optional<std::string> Utf8ToCp932Exact(std::string_view utf8);
// CP932 -> UTF-8. Bytes that are not valid CP932 become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);

// Lower-cases the ASCII letters A-Z only. The trail byte of a double-byte character is
// never touched (the 0x41 of "ア" 0x83 0x41 is not an 'A'), so every character keeps its
// byte length and a position found in the copy is valid in the original.
std::string LowerCp932(std::string_view text);

// The longest prefix of text that is at most maxBytes long and does not end in the
// middle of a double-byte character.
std::size_t Cp932PrefixLength(std::string_view text, std::size_t maxBytes);

} // namespace tolvane

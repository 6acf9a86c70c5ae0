#include "cp932.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace tolvane {
namespace {

std::size_t Utf8SequenceLength(unsigned char c) {
    if (c < 0x80)
        return 1;
    if ((c >> 5) == 0x6)
        return 2;
    if ((c >> 4) == 0xE)
        return 3;
    if ((c >> 3) == 0x1E)
        return 4;
    return 1;
}

// Converts with glibc's iconv. "CP932" (not "SHIFT_JIS") maps 0x8160 to U+FF5E
// FULLWIDTH TILDE and back, as Japanese Windows does. An input sequence that cannot be
// converted is replaced and skipped: a whole UTF-8 sequence, or one CP932 byte.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool fromUtf8, bool* replaced = nullptr) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buffer[512];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += replacement;
            if (replaced)
                *replaced = true;
            std::size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*src)) : 1;
            skip = std::min(skip, srcLeft);
            src += skip;
            srcLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8, "?", true);
}

std::optional<std::string> Utf8ToCp932Exact(std::string_view utf8) {
    bool replaced = false;
    std::string out = Convert("CP932", "UTF-8", utf8, "?", true, &replaced);
    if (replaced)
        return std::nullopt;
    return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", false);
}

std::string LowerCp932(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsCp932LeadByte(c)) {
            ++i; // the trail byte stays as it is
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::size_t Cp932PrefixLength(std::string_view text, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = IsCp932LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + len > maxBytes)
            break;
        i += len;
    }
    return i < text.size() ? i : text.size();
}

} // namespace tolvane

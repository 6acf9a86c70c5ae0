#include "router/reply_reader.h"

#include "core/whole_number.h"

#include <algorithm>
#include <utility>

namespace tolvane {

int ParseStatusLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::size_t pos = 0;
    for (int word = 0;; ++word) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            return 0;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        if (word == 1) {
            const auto status = ParseWholeNumber(line.substr(pos, end - pos));
            return status && *status >= 0 ? *status : 0;
        }
        pos = end;
    }
}

bool TReplyReader::Feed(std::string_view data, const TLineSink& onLine) {
    while (!data.empty()) {
        if (Part_ == TPart::Body) {
            Body_.append(data);
            return true;
        }
        const std::size_t end = data.find('\n');
        const std::size_t take = end == std::string_view::npos ? data.size() : end + 1;
        Line_.append(data.substr(0, take));
        data.remove_prefix(take);
        if (end == std::string_view::npos)
            return true;
        if (!onLine(Line_))
            return false;
        if (Part_ == TPart::StatusLine) {
            Status_ = ParseStatusLine(Line_);
            Part_ = TPart::Headers;
        } else if (Line_ == "\r\n" || Line_ == "\n") {
            Part_ = TPart::Body;
        }
        Line_.clear();
    }
    return true;
}

std::string TReplyReader::Close() {
    if (Part_ == TPart::Body)
        return {};
    if (Part_ == TPart::StatusLine && !Line_.empty())
        Status_ = ParseStatusLine(Line_);
    return std::exchange(Line_, {});
}

} // namespace tolvane

#include "service/journal_log.h"

#include <cerrno>

namespace tolvane {

std::string JournalLines(TLogPriority priority, std::string_view text) {
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string out;
    std::size_t start = 0;
    do {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        out += prefix;
        out += line;
        out += '\n';
        start = end + 1;
    } while (start < text.size());
    return out;
}

void JournalLog(TLogPriority priority, const QString& text, int fd) {
    const std::string lines = JournalLines(priority, text.toStdString());
    std::size_t written = 0;
    while (written < lines.size()) {
        const ssize_t n = ::write(fd, lines.data() + written, lines.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to say it
        written += static_cast<std::size_t>(n);
    }
}

} // namespace tolvane

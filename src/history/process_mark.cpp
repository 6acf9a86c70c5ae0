#include "process_mark.h"

#include <charconv>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tolvane {
namespace {

// Field 22 of /proc/PID/stat; the name in field 2 may hold blanks and parentheses, so the
// fields are counted from its last ')'. Read with plain calls: iostreams would page in much of
// the C++ library's locale machinery for one line.
std::int64_t StartTicks(std::int64_t pid) {
#ifdef __linux__
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos)
        return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    std::size_t at = name + 1;
    std::size_t begin = 0;
    std::size_t end = 0;
    for (int number = 3; number <= 22; ++number) {
        while (at < text.size() && blank(text[at]))
            ++at;
        if (at == text.size())
            return 0;
        begin = at;
        while (at < text.size() && !blank(text[at]))
            ++at;
        end = at;
    }
    std::int64_t ticks = 0;
    const auto [rest, error] = std::from_chars(text.data() + begin, text.data() + end, ticks);
    (void)rest;
    return error == std::errc() ? ticks : 0;
#else
    (void)pid;
    return 0;
#endif
}

} // namespace

TProcessMark OwnProcessMark() {
#ifdef __linux__
    const std::int64_t pid = ::getpid();
    return {pid, StartTicks(pid)};
#else
    return {};
#endif
}

bool ProcessRunning(const TProcessMark& mark) {
    return mark.Pid > 0 && mark.Started > 0 && StartTicks(mark.Pid) == mark.Started;
}

} // namespace tolvane

#include "process_mark.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#ifdef __linux__
#include <unistd.h>
#endif

namespace tolvane {
namespace {

// Field 22 of /proc/PID/stat; the name in field 2 may hold blanks and parentheses, so the
// fields are counted from its last ')'.
std::int64_t StartTicks(std::int64_t pid) {
#ifdef __linux__
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(name + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field))
            return 0;
    try {
        return std::stoll(field);
    } catch (const std::exception&) {
        return 0;
    }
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

#pragma once

#include <functional>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::testing {

inline constexpr uid_t kNobody = 65534;

// Runs body where file and folder modes bind: in a child process as user nobody when the
// tests run as root (whom no mode stops), in this process otherwise. Gives what body
// returned, or nothing when root's rights could not be dropped. Files that body uses must
// be reachable by nobody.
inline std::optional<std::string> Unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        try {
            return body();
        } catch (const std::exception& error) {
            return std::string("exception: ") + error.what();
        }
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result = "<cannot drop root>";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            try {
                result = "ok:" + body();
            } catch (const std::exception& error) {
                result = std::string("ok:exception: ") + error.what();
            }
        }
        std::size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = ::write(pipeEnds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!result.starts_with("ok:"))
        return std::nullopt;
    return result.substr(3);
}

} // namespace tolvane::testing

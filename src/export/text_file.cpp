#include "export/text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace tolvane {
namespace {

std::string Why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// ".NAME.XXXXXX": hidden, and without the ".prom" ending the collector reads.
std::string TemporaryName(const std::string& path, std::mt19937_64& random) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kChars[random() % (sizeof kChars - 1)];
    return folder + "." + name + "." + suffix;
}

} // namespace

std::string WriteTextFileAtomically(const std::string& path, std::string_view text) {
    if (path.empty() || path.back() == '/')
        return "no file name in '" + path + "'";
    std::mt19937_64 random(std::random_device{}());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temporary = TemporaryName(path, random);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // The temporary file's name changes at each try: the message names the file itself.
        if (fd < 0 && errno != EEXIST)
            return Why("cannot write " + path);
    }
    if (fd < 0)
        return Why("cannot create a temporary file beside " + path);

    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = Why("cannot write " + path);
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const std::string error = Why("cannot write " + path);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = Why("cannot replace " + path);
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

} // namespace tolvane

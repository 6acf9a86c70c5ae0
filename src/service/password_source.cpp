#include "service/password_source.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

TSecretRead Refused(const QString& path, const QString& why) {
    return {std::nullopt, path, QStringLiteral("%1: %2").arg(path, why)};
}

} // namespace

TSecretRead ReadSecretFile(const QString& path, bool ownerOnly) {
    const QByteArray name = QFile::encodeName(path);
    // The checks are made on what was opened, so the file cannot be swapped in between;
    // without blocking, so that a FIFO cannot hang the program.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (ownerOnly ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int error = errno;
        return Refused(path, error == ELOOP ? QStringLiteral("is a symbolic link; name the file itself")
                                            : SystemError(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Refused(path, SystemError(error));
    }
    QString problem;
    if (!S_ISREG(st.st_mode))
        problem = QStringLiteral("is not a regular file");
    else if (ownerOnly && st.st_uid != ::geteuid())
        problem = QStringLiteral("belongs to another user; it must be this user's own");
    else if (ownerOnly && (st.st_mode & 077) != 0)
        problem = QStringLiteral("may be read or written by group or others (mode %1); chmod 600 it")
                      .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    if (!problem.isEmpty()) {
        ::close(fd);
        return Refused(path, problem);
    }

    std::string bytes;
    char buffer[1024];
    while (bytes.size() <= static_cast<std::size_t>(kMaxSecretBytes) + 2) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return Refused(path, SystemError(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.find('\n') != std::string::npos)
            break;
    }
    ::close(fd);
    if (const std::size_t end = bytes.find('\n'); end != std::string::npos)
        bytes.resize(end);
    if (bytes.ends_with('\r'))
        bytes.pop_back();
    if (bytes.size() > static_cast<std::size_t>(kMaxSecretBytes))
        return Refused(path, QStringLiteral("its first line is longer than %1 bytes").arg(kMaxSecretBytes));
    if (bytes.find('\0') != std::string::npos)
        return Refused(path, QStringLiteral("holds a NUL byte"));
    const QByteArray utf8 = QByteArray::fromStdString(bytes);
    const QString text = QString::fromUtf8(utf8);
    if (text.toUtf8() != utf8)
        return Refused(path, QStringLiteral("is not UTF-8 text"));
    return {text, path, {}};
}

TSecretRead ReadServicePassword(const QString& passwordFile, const QString& credential) {
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty()) {
        const QString path = QDir(credentials).filePath(credential);
        if (QFileInfo::exists(path))
            return ReadSecretFile(path, false);
    }
    if (!passwordFile.isEmpty())
        return ReadSecretFile(passwordFile, true);
    return {};
}

} // namespace tolvane

#include "data_protection.h"

#include <QDir>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {
namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
static_assert(kKeyBytes == 32);

// The key bytes, wiped when they go out of use.
class TKey {
public:
    TKey() = default;
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    ~TKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
    std::array<unsigned char, kKeyBytes> Bytes{};
};

using TKeyStatus = TDataProtection::TKeyState;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

TKeyStatus ReadKey(const std::string& path, TKey& key) {
    // O_NOFOLLOW: a key file that is a symbolic link is refused; O_NONBLOCK: a FIFO put in
    // its place cannot make the program hang.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR: // a file where the folder should be: making the key tells the rest
            return TKeyStatus::Missing;
        case ELOOP:
            return TKeyStatus::SymbolicLink;
        default:
            return TKeyStatus::Unreadable;
        }
    }
    TKeyStatus status = TKeyStatus::Unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        status = TKeyStatus::Unreadable;
    else if (!S_ISREG(info.st_mode))
        status = TKeyStatus::Damaged;
    else if (info.st_uid != ::geteuid())
        status = TKeyStatus::OtherOwner;
    else if ((info.st_mode & 077) != 0)
        status = TKeyStatus::OpenToOthers;
    else if (info.st_size != static_cast<off_t>(kKeyBytes))
        status = TKeyStatus::Damaged;
    else {
        std::size_t got = 0;
        while (got < kKeyBytes) {
            ssize_t n = ::read(fd, key.Bytes.data() + got, kKeyBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == kKeyBytes)
            status = TKeyStatus::Ok;
    }
    ::close(fd);
    return status;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TKeyStatus CreateKey(const QString& dir, const std::string& path, TKey& key) {
    if (!MakePrivateFolder(dir))
        return TKeyStatus::CannotCreate;
    randombytes_buf(key.Bytes.data(), key.Bytes.size());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        // Another instance made it first: use that one.
        return errno == EEXIST ? ReadKey(path, key) : TKeyStatus::CannotCreate;
    }
    bool written = WriteAll(fd, key.Bytes.data(), key.Bytes.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(path.c_str());
        return TKeyStatus::CannotCreate;
    }
    return TKeyStatus::Ok;
}

} // namespace

QString DefaultKeyDir() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        // Not QDir::homePath(): without HOME it gives "/", and the key would go to /.config.
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        config = QDir::cleanPath(home) + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/tolvane");
}

bool MakePrivateFolder(const QString& dir) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        const std::string local = LocalPath(path);
        if (::mkdir(local.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat info {};
            if (::stat(local.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

TDataProtection::TDataProtection(const QString& keyDir)
    : KeyDir_(keyDir.isEmpty() ? DefaultKeyDir() : keyDir) {}

QString TDataProtection::KeyFilePath() const {
    if (KeyDir_.isEmpty())
        return {};
    return QDir(KeyDir_).filePath(QLatin1String(kKeyFileName));
}

std::optional<std::string> TDataProtection::Protect(const QString& text, TKeyState* keyState) const {
    TKeyState unused = TKeyState::Ok;
    TKeyState& status = keyState ? *keyState : unused;
    status = TKeyState::Unreadable;
    if (!SodiumReady())
        return std::nullopt;
    if (KeyDir_.isEmpty()) {
        status = TKeyState::NoKeyDir;
        return std::nullopt;
    }
    const std::string keyPath = LocalPath(KeyFilePath());
    TKey key;
    status = ReadKey(keyPath, key);
    if (status == TKeyStatus::Missing)
        status = CreateKey(KeyDir_, keyPath, key);
    if (status != TKeyStatus::Ok)
        return std::nullopt;

    const QByteArray plain = text.toUtf8();
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      static_cast<std::size_t>(plain.size()));
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key.Bytes.data());

    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::char_traits<char>::length(encoded.c_str()));
    return std::string(kProtectedMarker) + encoded;
}

TDataProtection::TOpened TDataProtection::Open(const QString& stored) const {
    const QByteArray bytes = stored.toUtf8();
    const std::string_view value(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Any "sodium:" value is ours: one of a version this build does not know does not
    // open, rather than being taken as a plain password.
    if (!value.starts_with(kProtectedFamily))
        return {TOpenResult::Plain, stored};

    const TOpened failed{TOpenResult::Failed, QString()};
    if (!SodiumReady())
        return failed;
    if (!value.starts_with(kProtectedMarker))
        return failed;
    const std::string_view encoded = value.substr(kProtectedMarker.size());
    if (encoded.empty())
        return failed;
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t sealedSize = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &sealedSize,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.data() + encoded.size())
        return failed;
    if (sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return failed;

    if (KeyDir_.isEmpty())
        return {TOpenResult::Failed, QString(), TKeyState::NoKeyDir};
    TKey key;
    if (const TKeyState state = ReadKey(LocalPath(KeyFilePath()), key); state != TKeyState::Ok)
        return {TOpenResult::Failed, QString(), state};
    const unsigned char* nonce = sealed.data();
    const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherSize = sealedSize - crypto_secretbox_NONCEBYTES;
    std::vector<unsigned char> plain(cipherSize - crypto_secretbox_MACBYTES + 1);
    if (crypto_secretbox_open_easy(plain.data(), cipher, cipherSize, nonce, key.Bytes.data()) != 0)
        return failed;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()),
                                     static_cast<qsizetype>(cipherSize - crypto_secretbox_MACBYTES));
    sodium_memzero(plain.data(), plain.size());
    return {TOpenResult::Opened, text};
}

} // namespace tolvane

#include "service/journal_log.h"
#include "service/password_source.h"
#include "service/service_notifier.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane {
namespace {

TEST(JournalLog, EveryLineCarriesItsPriority) {
    const struct {
        TLogPriority Priority;
        const char* Text;
        const char* Lines;
    } cases[] = {
        {TLogPriority::Error, "router refused", "<3>router refused\n"},
        {TLogPriority::Warning, "first\nsecond", "<4>first\n<4>second\n"},
        {TLogPriority::Info, "crlf\r\n", "<6>crlf\n"},
        {TLogPriority::Info, "", "<6>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalLines(c.Priority, c.Text), c.Lines) << c.Text;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    JournalLog(TLogPriority::Warning, QStringLiteral("MQTT: 接続できません\nagain"), fds[1]);
    ::close(fds[1]);
    char buffer[256] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "<4>MQTT: 接続できません\n<4>again\n");
}

class PasswordFileTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes, mode_t mode) {
        const QString path = Dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(PasswordFileTest, OnlyTheOwnersOwnFileIsTaken) {
    const struct {
        const char* Name;
        QByteArray Bytes;
        mode_t Mode;
        const char* Secret; // nullptr: refused
        const char* Why;
    } cases[] = {
        {"plain", "secret\n", 0600, "secret", ""},
        {"read-only", "secret", 0400, "secret", ""},
        {"two-lines", "first\r\nsecond\n", 0600, "first", ""},
        {"japanese", "パスワード\n", 0600, "パスワード", ""},
        {"group", "secret\n", 0640, nullptr, "group or others (mode 0640)"},
        {"others", "secret\n", 0604, nullptr, "group or others"},
        {"nul", QByteArray("sec\0ret\n", 8), 0600, nullptr, "NUL"},
        {"latin1", "caf\xe9\n", 0600, nullptr, "not UTF-8"},
        {"long", QByteArray(kMaxSecretBytes + 1, 'x'), 0600, nullptr, "longer than 4096"},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.Name, c.Bytes, c.Mode);
        const TSecretRead read = ReadSecretFile(path, true);
        if (c.Secret) {
            ASSERT_TRUE(read.Secret) << c.Name << ": " << read.Error.toStdString();
            EXPECT_EQ(*read.Secret, QString::fromUtf8(c.Secret)) << c.Name;
            EXPECT_TRUE(read.Error.isEmpty()) << c.Name;
        } else {
            EXPECT_FALSE(read.Secret) << c.Name;
            EXPECT_TRUE(read.Error.contains(QLatin1String(c.Why)))
                << c.Name << ": " << read.Error.toStdString();
            EXPECT_TRUE(read.Error.startsWith(path)) << "the reason names the file";
        }
    }
    EXPECT_EQ(ReadSecretFile(Write("exact", QByteArray(kMaxSecretBytes, 'x'), 0600), true).Secret->size(),
              kMaxSecretBytes);
}

TEST_F(PasswordFileTest, NotAFileOfItsOwn) {
    const QString target = Write("target", "secret\n", 0600);
    const QString link = Dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = Dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString Path;
        const char* Why;
    } cases[] = {
        {link, "symbolic link"},
        {fifo, "not a regular file"}, // and it does not wait for a writer
        {Dir.path(), "not a regular file"},
        {Dir.filePath(QStringLiteral("missing")), "No such file"},
    };
    for (const auto& c : cases) {
        const TSecretRead read = ReadSecretFile(c.Path, true);
        EXPECT_FALSE(read.Secret) << c.Path.toStdString();
        EXPECT_TRUE(read.Error.contains(QLatin1String(c.Why))) << read.Error.toStdString();
    }
    if (::geteuid() == 0) {
        const QString foreign = Write("foreign", "secret\n", 0600);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        const TSecretRead read = ReadSecretFile(foreign, true);
        EXPECT_FALSE(read.Secret);
        EXPECT_TRUE(read.Error.contains(QStringLiteral("another user"))) << read.Error.toStdString();
    }
}

TEST_F(PasswordFileTest, TheCredentialComesFirst) {
    const QString file = Write("password", "from-file\n", 0600);
    QTemporaryDir credentials;
    {
        QFile credential(credentials.filePath(QLatin1String(kRouterPasswordCredential)));
        ASSERT_TRUE(credential.open(QIODevice::WriteOnly));
        credential.write("from-credential\n");
    }
    // systemd guards its folder; the file's own mode is its business.
    ::chmod(QFile::encodeName(credentials.filePath(QLatin1String(kRouterPasswordCredential))).constData(),
            0644);

    ::unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(ReadServicePassword(file).Secret.value_or(QString()), QStringLiteral("from-file"));
    EXPECT_FALSE(ReadServicePassword({}).Secret);
    EXPECT_TRUE(ReadServicePassword({}).Error.isEmpty());

    ::setenv("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials.path()).constData(), 1);
    const TSecretRead read = ReadServicePassword(file);
    EXPECT_EQ(read.Secret.value_or(QString()), QStringLiteral("from-credential")) << read.Error.toStdString();
    EXPECT_EQ(ReadServicePassword(file, QStringLiteral("other-name")).Secret.value_or(QString()),
              QStringLiteral("from-file"))
        << "a credential not given falls back to the file";
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

// A stand-in for systemd's end of NOTIFY_SOCKET: a datagram socket the test reads.
class NotifySocket {
public:
    NotifySocket() {
        Path = Dir.filePath(QStringLiteral("notify")).toStdString();
        Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path.c_str());
        Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::setenv("NOTIFY_SOCKET", Path.c_str(), 1);
    }
    ~NotifySocket() {
        ::close(Fd);
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
    }
    // The messages that come within the time, the event loop running meanwhile.
    std::vector<std::string> Messages(int ms) {
        std::vector<std::string> messages;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buffer[512];
            ssize_t n;
            while ((n = ::recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                messages.emplace_back(buffer, static_cast<std::size_t>(n));
            QThread::msleep(5);
        }
        return messages;
    }
    QTemporaryDir Dir;
    std::string Path;
    int Fd = -1;
    bool Bound = false;
};

TEST(ServiceNotifier, ReadyStatusWatchdogAndStopping) {
    NotifySocket systemd;
    ASSERT_TRUE(systemd.Bound);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    TServiceNotifier notifier;
    notifier.Ready(QStringLiteral("watching 127.0.0.1:8080"));
    EXPECT_EQ(notifier.WatchdogIntervalMs(), 100);
    std::vector<std::string> got = systemd.Messages(450);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "READY=1\nSTATUS=watching 127.0.0.1:8080");
    EXPECT_GE(std::count(got.begin(), got.end(), "WATCHDOG=1"), 2);

    notifier.Status(QStringLiteral("line down\nsince 12:00"));
    notifier.Stopping();
    got = systemd.Messages(300);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "STATUS=line down since 12:00") << "one line";
    EXPECT_EQ(got[1], "STOPPING=1");
    EXPECT_EQ(got.size(), 2u) << "no keep-alive after stopping";
}

TEST(ServiceNotifier, AWatchdogForAnotherProcessIsNotOurs) {
    NotifySocket systemd;
    ::setenv("WATCHDOG_USEC", "200000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
    TServiceNotifier notifier;
    notifier.Ready();
    EXPECT_EQ(notifier.WatchdogIntervalMs(), 0);
    EXPECT_EQ(systemd.Messages(250), std::vector<std::string>{"READY=1"});
}

} // namespace
} // namespace tolvane

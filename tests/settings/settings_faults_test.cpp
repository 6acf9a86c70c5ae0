#include "settings/data_protection.h"
#include "settings/settings.h"

#include "core/cp932.h"
#include "core/error.h"
#include "fake_target.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::ReadFileBytes;
using testing::TFakeTarget;
using testing::Unprivileged;
using testing::WriteFileBytes;

QByteArray Local(const QString& path) {
    return QFile::encodeName(path);
}

// Every value of a Password key in the file, in any section.
std::vector<std::string> PasswordValues(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos &&
            QString::fromStdString(line.substr(0, equals)).trimmed().toLower() == QStringLiteral("password"))
            values.push_back(line.substr(equals + 1));
    }
    return values;
}

// The line of the first Password key, as it stands in the file.
std::string PasswordLine(const std::string& text) {
    const std::size_t at = text.find("Password=");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

class SettingsFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        // Reachable by the unprivileged user that some tests run as.
        ASSERT_EQ(::chmod(Local(Temp.path()).constData(), 0755), 0);
    }
    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }
    QTemporaryDir Temp;
};

// A settings file that its user may write, in a folder that the user may not: it is saved
// (in place); a file that cannot be written either is left as it was, with the error.
TEST_F(SettingsFaultTest, WritableFileInAReadOnlyFolderIsSaved) {
    struct TCase {
        const char* Name;
        mode_t FileMode;
        bool Saved;
    };
    for (const TCase& c : {TCase{"writable file", 0666, true}, TCase{"read-only file", 0444, false}}) {
        SCOPED_TRACE(c.Name);
        const QString folder = Temp.filePath(QString::fromUtf8(c.Name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString ini = folder + QStringLiteral("/meskudo.ini");
        const std::string before = "; mine\r\n[Settings]\r\nTop=1\r\nOwn=x\r\n";
        WriteFileBytes(ini, before);
        ASSERT_EQ(::chmod(Local(ini).constData(), c.FileMode), 0);
        ASSERT_EQ(::chmod(Local(folder).constData(), 0555), 0);

        TFakeTarget target;
        target.Top = 42;
        const std::optional<std::string> error = Unprivileged([&] {
            SaveSettings(ini, target, Keys());
            return std::string();
        });
        ::chmod(Local(folder).constData(), 0755);
        ASSERT_TRUE(error) << "cannot run as an unprivileged user";

        const std::string after = ReadFileBytes(ini);
        if (c.Saved) {
            EXPECT_EQ(*error, "");
            EXPECT_TRUE(after.starts_with("; mine\r\n[Settings]\r\nTop=42\r\nOwn=x\r\n")) << after;
            TFakeTarget loaded;
            LoadSettings(ini, loaded, Keys());
            EXPECT_EQ(loaded.Top, 42);
        } else {
            EXPECT_EQ(*error, "exception: " + ini.toStdString() + " に書き込めません");
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("meskudo.ini")});
    }
}

// What spoils the key, what the messages must say about it, and how to mend it.
struct TKeyCase {
    const char* Name;
    void (*Spoil)(const QString& keyFile);
    const char* Says; // a part of the message that names the fault or its mending
    bool NeedsRoot = false;
};

void PrintTo(const TKeyCase& c, std::ostream* out) {
    *out << c.Name;
}

class RefusedKeyTest : public SettingsFaultTest, public ::testing::WithParamInterface<TKeyCase> {};

// A refused key keeps the stored password: loading says once what is wrong with the key,
// saving keeps the Password line exactly and every other key is saved; a new password is
// not written in clear but reported; once the key is mended the old password opens again.
TEST_P(RefusedKeyTest, StoredPasswordSurvivesAndTheMessageNamesTheKey) {
    const TKeyCase& c = GetParam();
    if (c.NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the key to another user";
    TFakeTarget saved;
    saved.Pass = QStringLiteral("topsecret");
    SaveSettings(Ini(), saved, Keys());
    const QString keyFile = Keys() + QStringLiteral("/password.key");
    const std::string key = ReadFileBytes(keyFile);
    ASSERT_EQ(key.size(), 32u);
    const std::string storedLine = PasswordLine(ReadFileBytes(Ini()));
    ASSERT_TRUE(storedLine.starts_with("Password=sodium:v1:")) << storedLine;

    c.Spoil(keyFile);

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.Pass, QString());
    ASSERT_EQ(loaded.Messages.size(), 1) << loaded.Messages;
    EXPECT_TRUE(loaded.Messages[0].contains(keyFile)) << loaded.Messages[0].toStdString();
    EXPECT_TRUE(loaded.Messages[0].contains(QString::fromUtf8(c.Says))) << loaded.Messages[0].toStdString();
    const TRouterSettings router = ReadRouterSettings(Ini(), Keys());
    EXPECT_TRUE(router.PasswordUnreadable);
    EXPECT_EQ(router.PasswordMessage, loaded.Messages[0]);

    // The user changes something else and quits.
    loaded.Top = 55;
    EXPECT_NO_THROW(SaveSettings(Ini(), loaded, Keys()));
    std::string text = ReadFileBytes(Ini());
    EXPECT_EQ(PasswordLine(text), storedLine);
    EXPECT_NE(text.find("Top=55\r\n"), std::string::npos);

    // A new password cannot be protected: the rest is saved, the old value stays.
    loaded.Pass = QStringLiteral("newsecret");
    loaded.Left = 66;
    try {
        SaveSettings(Ini(), loaded, Keys());
        ADD_FAILURE() << "a new password was not reported unsaved";
    } catch (const TSettingsPasswordError& error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.contains(keyFile)) << error.what();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Says))) << error.what();
    }
    text = ReadFileBytes(Ini());
    EXPECT_EQ(PasswordLine(text), storedLine);
    EXPECT_NE(text.find("Left=66\r\n"), std::string::npos);
    EXPECT_EQ(text.find("newsecret"), std::string::npos);

    // Mended: the password that was stored opens again.
    if (QFileInfo(keyFile).isDir())
        QDir(keyFile).removeRecursively();
    else
        ::unlink(Local(keyFile).constData());
    WriteFileBytes(keyFile, key);
    ASSERT_EQ(::chmod(Local(keyFile).constData(), 0600), 0);
    TFakeTarget mended;
    LoadSettings(Ini(), mended, Keys());
    EXPECT_EQ(mended.Pass, QStringLiteral("topsecret"));
    EXPECT_TRUE(mended.Messages.isEmpty()) << mended.Messages;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKeyTest,
    ::testing::Values(
        TKeyCase{"OpenToGroup",
                 [](const QString& keyFile) { ASSERT_EQ(::chmod(Local(keyFile).constData(), 0640), 0); },
                 "chmod 600"},
        TKeyCase{"OpenToOthers",
                 [](const QString& keyFile) { ASSERT_EQ(::chmod(Local(keyFile).constData(), 0604), 0); },
                 "chmod 600"},
        TKeyCase{"SymbolicLink",
                 [](const QString& keyFile) {
                     ASSERT_TRUE(QFile::rename(keyFile, keyFile + QStringLiteral(".real")));
                     ASSERT_TRUE(QFile::link(keyFile + QStringLiteral(".real"), keyFile));
                 },
                 "シンボリックリンク"},
        TKeyCase{"WrongSize", [](const QString& keyFile) { WriteFileBytes(keyFile, std::string(31, 'k')); },
                 "32バイト"},
        TKeyCase{"AFolder",
                 [](const QString& keyFile) {
                     ASSERT_TRUE(QFile::remove(keyFile));
                     ASSERT_TRUE(QDir().mkdir(keyFile));
                 },
                 "32バイト"},
        TKeyCase{"AnotherOwner",
                 [](const QString& keyFile) {
                     ASSERT_EQ(::chown(Local(keyFile).constData(), testing::kNobody, testing::kNobody), 0);
                 },
                 "chown", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without HOME (and XDG_CONFIG_HOME) there is no key folder: nothing is made in "/", the
// stored password is kept, and the messages say what to set.
TEST_F(SettingsFaultTest, NoHomeKeepsTheStoredPassword) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    auto restore = [&] {
        qputenv("HOME", home);
        if (hadXdg)
            qputenv("XDG_CONFIG_HOME", xdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
    };
    qputenv("XDG_CONFIG_HOME", Local(Temp.filePath(QStringLiteral("config"))));
    TFakeTarget saved;
    saved.Pass = QStringLiteral("topsecret");
    SaveSettings(Ini(), saved, {});
    const std::string storedLine = PasswordLine(ReadFileBytes(Ini()));

    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, {});
    TFakeTarget changed = loaded;
    changed.Pass = QStringLiteral("newsecret");
    std::string error;
    try {
        SaveSettings(Ini(), changed, {});
    } catch (const TSettingsPasswordError& e) {
        error = e.what();
    }
    const bool madeInRoot = QFileInfo::exists(QStringLiteral("/.config/tolvane/password.key"));
    restore();

    EXPECT_EQ(loaded.Pass, QString());
    ASSERT_EQ(loaded.Messages.size(), 1);
    EXPECT_TRUE(loaded.Messages[0].contains(QStringLiteral("HOME"))) << loaded.Messages[0].toStdString();
    EXPECT_NE(error.find("HOME"), std::string::npos) << error;
    EXPECT_EQ(PasswordLine(ReadFileBytes(Ini())), storedLine);
    EXPECT_FALSE(madeInRoot);

    TFakeTarget mended;
    qputenv("XDG_CONFIG_HOME", Local(Temp.filePath(QStringLiteral("config"))));
    LoadSettings(Ini(), mended, {});
    restore();
    EXPECT_EQ(mended.Pass, QStringLiteral("topsecret"));
}

// A key that cannot be made (a file where its folder should be) fails only the password.
TEST_F(SettingsFaultTest, KeyThatCannotBeMadeSavesTheRest) {
    WriteFileBytes(Ini(), "[Settings]\r\nTop=1\r\nPassword=\r\n");
    const QString blocker = Temp.filePath(QStringLiteral("blocker"));
    WriteFileBytes(blocker, "a file, not a folder");
    const QString keyDir = blocker + QStringLiteral("/keys");
    TFakeTarget target;
    target.Top = 9;
    target.Pass = QStringLiteral("topsecret");
    try {
        SaveSettings(Ini(), target, keyDir);
        FAIL() << "saved without a key";
    } catch (const TSettingsPasswordError& error) {
        EXPECT_NE(std::string(error.what()).find(keyDir.toStdString() + "/password.key"), std::string::npos)
            << error.what();
    }
    const std::string text = ReadFileBytes(Ini());
    EXPECT_TRUE(text.starts_with("[Settings]\r\nTop=9\r\nPassword=\r\n")) << text;
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
}

// The longest password the window's field takes (32767 characters, here of three UTF-8
// bytes each) comes back from its protected form, in the window and in tolvanectl.
TEST_F(SettingsFaultTest, LongestPasswordComesBack) {
    for (const QString& password : {QString(32767, QChar(u'秘')), QString(1500, u'p'), QString(2047, u'x')}) {
        SCOPED_TRACE(password.size());
        TFakeTarget saved;
        saved.Pass = password;
        SaveSettings(Ini(), saved, Keys());
        TFakeTarget loaded;
        LoadSettings(Ini(), loaded, Keys());
        EXPECT_TRUE(loaded.Pass == password) << loaded.Pass.size();
        EXPECT_TRUE(loaded.Messages.isEmpty()) << loaded.Messages;
        EXPECT_TRUE(ReadRouterSettings(Ini(), Keys()).Password == password);
    }
    // A plain value from an earlier version still reads as a text value does.
    WriteFileBytes(Ini(), "[Settings]\r\nPassword=" + std::string(3000, 'q') + "\r\n");
    TFakeTarget plain;
    LoadSettings(Ini(), plain, Keys());
    EXPECT_EQ(plain.Pass, QString(2047, u'q'));
}

// Duplicated Password keys, in any case or in a repeated section, are never left in clear.
TEST_F(SettingsFaultTest, DuplicatePasswordsAreNotLeftInClear) {
    const std::string file =
        "[Settings]\r\nPassword=first\r\nPASSWORD=second\r\n[Other]\r\nPassword=notmine\r\n"
        "[settings]\r\n password = third \r\n";
    for (const QString& typed : {QStringLiteral("newpass"), QString()}) {
        SCOPED_TRACE(typed.toStdString());
        WriteFileBytes(Ini(), file);
        TFakeTarget target;
        LoadSettings(Ini(), target, Keys());
        EXPECT_EQ(target.Pass, QStringLiteral("first"));
        target.Pass = typed;
        SaveSettings(Ini(), target, Keys());
        const std::string text = ReadFileBytes(Ini());
        for (const char* clear : {"first", "second", "third", "newpass"})
            EXPECT_EQ(text.find(clear), std::string::npos) << clear << " in " << text;
        const std::vector<std::string> values = PasswordValues(text);
        ASSERT_EQ(values.size(), 4u) << text;
        EXPECT_EQ(values[2], "notmine"); // another section's key is not ours
        for (std::size_t i : {0u, 1u, 3u})
            EXPECT_EQ(values[i], values[0]);
        EXPECT_EQ(values[0].starts_with("sodium:v1:"), !typed.isEmpty()) << values[0];
        TFakeTarget loaded;
        LoadSettings(Ini(), loaded, Keys());
        EXPECT_EQ(loaded.Pass, typed);
    }
}

// Only a regular file is read: anything else at the settings path gives the defaults and
// one message, does not hang (a FIFO without a writer), and is not replaced at save.
TEST_F(SettingsFaultTest, OnlyARegularFileIsRead) {
    struct TCase {
        const char* Name;
        bool (*Make)(const QString& path);
    };
    const TCase cases[] = {
        {"folder", [](const QString& path) { return QDir().mkdir(path); }},
        {"fifo", [](const QString& path) { return ::mkfifo(Local(path).constData(), 0644) == 0; }},
    };
    TFakeTarget defaults;
    LoadSettings(Temp.filePath(QStringLiteral("none.ini")), defaults, Keys());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString ini = Temp.filePath(QString::fromUtf8(c.Name) + QStringLiteral(".ini"));
        ASSERT_TRUE(c.Make(ini));
        TFakeTarget target;
        LoadSettings(ini, target, Keys());
        ASSERT_EQ(target.Messages.size(), 1);
        EXPECT_TRUE(target.Messages[0].contains(ini)) << target.Messages[0].toStdString();
        EXPECT_EQ(target.Calls.mid(1), defaults.Calls);

        const TRouterSettings router = ReadRouterSettings(ini, Keys());
        EXPECT_EQ(router.FileState, TSettingsFileState::Unreadable);
        EXPECT_EQ(router.FileMessage, target.Messages[0]);
        EXPECT_EQ(router.Ip, QStringLiteral("192.168.0.1"));

        EXPECT_THROW(SaveSettings(ini, target, Keys()), TError);
        struct stat info {};
        ASSERT_EQ(::lstat(Local(ini).constData(), &info), 0);
        EXPECT_EQ(std::string(c.Name) == "fifo" ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode), true);
    }
}

// tolvanectl tells a file it was given but cannot read from one that is not there.
TEST_F(SettingsFaultTest, RouterSettingsTellMissingFromUnreadable) {
    EXPECT_EQ(ReadRouterSettings(Ini(), Keys()).FileState, TSettingsFileState::Missing);
    EXPECT_EQ(ReadRouterSettings(Ini(), Keys()).FileMessage, QString());
    WriteFileBytes(Ini(), "[Settings]\nIP=127.0.0.1\n");
    EXPECT_EQ(ReadRouterSettings(Ini(), Keys()).FileState, TSettingsFileState::Read);
    ASSERT_EQ(::chmod(Local(Ini()).constData(), 0), 0);
    const std::optional<std::string> seen = Unprivileged([&] {
        const TRouterSettings settings = ReadRouterSettings(Ini(), Keys());
        return std::to_string(static_cast<int>(settings.FileState)) + ' ' + settings.Ip.toStdString() + ' ' +
               settings.FileMessage.toStdString();
    });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->starts_with(std::to_string(static_cast<int>(TSettingsFileState::Unreadable)) +
                                  " 192.168.0.1 設定ファイル " + Ini().toStdString()))
        << *seen;
}

} // namespace
} // namespace tolvane

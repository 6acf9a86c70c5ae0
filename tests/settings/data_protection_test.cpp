#include "settings/data_protection.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using TResult = TDataProtection::TOpenResult;
using testing::WriteFileBytes;

mode_t ModeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString KeyDir(const QString& name = QStringLiteral("keys")) const { return Temp.filePath(name); }
    QTemporaryDir Temp;
};

TEST_F(DataProtectionTest, ProtectedTextOpensAgainAndHidesTheText) {
    TDataProtection protection(KeyDir());
    const QString password = QStringLiteral("s3cret パス");
    std::optional<std::string> stored = protection.Protect(password);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->starts_with("sodium:v1:"));
    EXPECT_EQ(stored->find("s3cret"), std::string::npos);

    TDataProtection::TOpened opened = protection.Open(QString::fromStdString(*stored));
    EXPECT_EQ(opened.Result, TResult::Opened);
    EXPECT_EQ(opened.Text, password);

    // A fresh nonce each time: the same text never gives the same stored form.
    EXPECT_NE(protection.Protect(password), stored);
}

TEST_F(DataProtectionTest, KeyIsCreatedOwnerOnlyAndOnlyWhenProtecting) {
    const QString dir = KeyDir(QStringLiteral("config/tolvane"));
    TDataProtection protection(dir);
    EXPECT_EQ(protection.KeyFilePath(), dir + QStringLiteral("/password.key"));

    EXPECT_EQ(protection.Open(QStringLiteral("sodium:v1:AAAA")).Result, TResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(dir));

    ASSERT_TRUE(protection.Protect(QStringLiteral("pw")));
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(Temp.filePath(QStringLiteral("config"))), 0700u);
    EXPECT_EQ(ModeOf(protection.KeyFilePath()), 0600u);
    EXPECT_EQ(QFileInfo(protection.KeyFilePath()).size(), 32);
}

TEST_F(DataProtectionTest, PlainValuesFromEarlierVersionsAreTakenAsTheyAre) {
    TDataProtection protection(KeyDir());
    for (const QString& plain : {QStringLiteral("password"), QString(), QStringLiteral("sodiumv1"),
                                 QStringLiteral(" sodium:v1:x")}) {
        TDataProtection::TOpened opened = protection.Open(plain);
        EXPECT_EQ(opened.Result, TResult::Plain);
        EXPECT_EQ(opened.Text, plain);
    }
}

TEST_F(DataProtectionTest, ValuesThatDoNotOpenGiveNothing) {
    TDataProtection protection(KeyDir());
    const std::string stored = *protection.Protect(QStringLiteral("secret"));

    std::string tampered = stored;
    tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        tampered,
        stored.substr(0, stored.size() - 4), // cut short
        "sodium:v1:!!!not base64!!!",        // bad Base64
        "sodium:v1:",                        // nothing in it
        "sodium:v1:AAAA",                    // too short for nonce and tag
        "sodium:v2:" + stored.substr(10),    // a version this build does not know
        stored + "AAAA",                     // trailing data
    };
    for (const std::string& value : cases) {
        TDataProtection::TOpened opened = protection.Open(QString::fromStdString(value));
        EXPECT_EQ(opened.Result, TResult::Failed) << value;
        EXPECT_TRUE(opened.Text.isEmpty()) << value;
    }
    // Another user's (another folder's) key does not open it either.
    TDataProtection other(KeyDir(QStringLiteral("other")));
    ASSERT_TRUE(other.Protect(QStringLiteral("x")));
    EXPECT_EQ(other.Open(QString::fromStdString(stored)).Result, TResult::Failed);
}

TEST_F(DataProtectionTest, UnsafeKeyFilesAreRefused) {
    struct TCase {
        const char* Name;
        void (*Spoil)(const QString& keyFile, const QString& dir);
    };
    const TCase cases[] = {
        {"readable by group",
         [](const QString& keyFile, const QString&) {
             ASSERT_EQ(::chmod(QFile::encodeName(keyFile), 0640), 0);
         }},
        {"readable by others",
         [](const QString& keyFile, const QString&) {
             ASSERT_EQ(::chmod(QFile::encodeName(keyFile), 0604), 0);
         }},
        {"symbolic link",
         [](const QString& keyFile, const QString& dir) {
             const QString real = dir + QStringLiteral("/real.key");
             ASSERT_TRUE(QFile::rename(keyFile, real));
             ASSERT_TRUE(QFile::link(real, keyFile));
         }},
        {"wrong size",
         [](const QString& keyFile, const QString&) {
             QFile file(keyFile);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x");
         }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = KeyDir(QStringLiteral("k%1").arg(n++));
        TDataProtection protection(dir);
        const std::optional<std::string> stored = protection.Protect(QStringLiteral("secret"));
        ASSERT_TRUE(stored);
        c.Spoil(protection.KeyFilePath(), dir);

        EXPECT_EQ(protection.Open(QString::fromStdString(*stored)).Result, TResult::Failed);
        // Nor is it used, or replaced, for a new value.
        EXPECT_FALSE(protection.Protect(QStringLiteral("secret")));
    }
}

TEST_F(DataProtectionTest, KeyThatCannotBeCreatedGivesNothing) {
    // A file where the key folder should be.
    const QString blocker = KeyDir(QStringLiteral("blocker"));
    WriteFileBytes(blocker, "not a folder");
    EXPECT_FALSE(TDataProtection(blocker).Protect(QStringLiteral("secret")));
    EXPECT_FALSE(TDataProtection(blocker + QStringLiteral("/sub")).Protect(QStringLiteral("secret")));
}

TEST_F(DataProtectionTest, DefaultKeyFolderFollowsXdgConfigHome) {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Temp.path()));
    EXPECT_EQ(DefaultKeyDir(), Temp.path() + QStringLiteral("/tolvane"));
    EXPECT_EQ(TDataProtection().KeyDir(), Temp.path() + QStringLiteral("/tolvane"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultKeyDir(), QDir::homePath() + QStringLiteral("/.config/tolvane"));
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(DefaultKeyDir(), QDir::homePath() + QStringLiteral("/.config/tolvane"));

    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", savedXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tolvane

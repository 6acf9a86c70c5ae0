#include "settings/settings.h"
#include "settings/settings_place.h"

#include "core/cp932.h"
#include "core/error.h"
#include "fake_target.h"
#include "test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::ReadFileBytes;
using testing::TFakeTarget;
using testing::WriteFileBytes;

const QStringList kDefaultCalls = {
    QStringLiteral("Top 100"),
    QStringLiteral("Left 100"),
    QStringLiteral("Height 342"),
    QStringLiteral("Width 506"),
    QStringLiteral("UserID root"),
    QStringLiteral("Password "),
    QStringLiteral("IP 192.168.0.1"),
    QStringLiteral("Timer 100"),
    QStringLiteral("Screen 1"),
    QStringLiteral("Normal 1"),
    QStringLiteral("Notify 0"),
    QStringLiteral("ToolBar1 11,2 162x22 docked"),
    QStringLiteral("ToolBar2 186,2 80x22 docked"),
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }

    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }

    QStringList LoadCalls(std::string_view fileText) {
        WriteFileBytes(Ini(), fileText);
        TFakeTarget target;
        LoadSettings(Ini(), target, Keys());
        return target.Calls;
    }

    QTemporaryDir Temp;
};

TEST_F(SettingsTest, NoFileGivesTheDefaultsInOrder) {
    TFakeTarget target;
    LoadSettings(Ini(), target, Keys());
    EXPECT_EQ(target.Calls, kDefaultCalls) << target.Calls;
    EXPECT_FALSE(QFileInfo::exists(Ini()));
    EXPECT_FALSE(QFileInfo::exists(Keys()));
}

struct TReadCase {
    const char* Line; // one line of [Settings]
    int Call;         // index of the call it changes
    const char* Expected;
};

void PrintTo(const TReadCase& c, std::ostream* out) {
    *out << c.Line;
}

class SettingsReadTest : public SettingsTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(SettingsReadTest, ValueIsReadAsItsKeyWants) {
    const TReadCase& c = GetParam();
    QStringList expected = kDefaultCalls;
    expected[c.Call] = QString::fromUtf8(c.Expected);
    EXPECT_EQ(LoadCalls(std::string("[Settings]\r\n") + c.Line + "\r\n"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsReadTest,
    ::testing::Values(
        TReadCase{"Top=0x20", 0, "Top 32"}, TReadCase{"Top=abc", 0, "Top 100"},
        TReadCase{"Top=", 0, "Top 100"}, TReadCase{"Top= 7", 0, "Top 7"}, TReadCase{"Top=7 ", 0, "Top 7"},
        TReadCase{"Top=-12", 0, "Top -12"}, TReadCase{"Left=$FF", 1, "Left 255"},
        TReadCase{"Left=X10", 1, "Left 16"}, TReadCase{"Left=2147483648", 1, "Left 100"},
        TReadCase{"Left=1.5", 1, "Left 100"}, TReadCase{"Height=0xFFFFFFFF", 2, "Height -1"},
        TReadCase{"Width=12abc", 3, "Width 506"}, TReadCase{"UserID=  admin  ", 4, "UserID admin"},
        TReadCase{"UserID=", 4, "UserID "}, TReadCase{"Password=old plain", 5, "Password old plain"},
        TReadCase{"IP=10.0.0.2", 6, "IP 10.0.0.2"}, TReadCase{"Timer=abc", 7, "Timer abc"},
        TReadCase{"Timer=", 7, "Timer "}, TReadCase{"Screen=5", 8, "Screen 5"},
        TReadCase{"Screen=-3", 8, "Screen -3"}, TReadCase{"Screen=0", 8, "Screen 0"},
        TReadCase{"Screen=x", 8, "Screen 1"}, TReadCase{"NomalScreenSize=2", 9, "Normal 1"},
        TReadCase{"NomalScreenSize=0", 9, "Normal 0"}, TReadCase{"NomalScreenSize=-1", 9, "Normal 1"},
        TReadCase{"NomalScreenSize=no", 9, "Normal 1"}, TReadCase{"NormalScreenSize=0", 9, "Normal 1"},
        TReadCase{"NotifyStateChange=1", 10, "Notify 1"}, TReadCase{"NotifyStateChange=x", 10, "Notify 0"}));

TEST_F(SettingsTest, ToolBarKeysMakeTheRectangleAndTheirDefaultsAreTheCurrentPlace) {
    QStringList expected = kDefaultCalls;
    expected[11] = QStringLiteral("ToolBar1 5,6 70x8 floating");
    expected[12] = QStringLiteral("ToolBar2 186,9 80x22 docked");
    EXPECT_EQ(LoadCalls("[ToolBar1]\nLeft=5\nTop=6\nWidth=70\nHeight=8\nFloating=1\n[ToolBar2]\nTop=9\n"
                        "Floating=0\n"),
              expected);
}

TEST_F(SettingsTest, SectionAndKeyNamesIgnoreCase) {
    QStringList expected = kDefaultCalls;
    expected[0] = QStringLiteral("Top 7");
    expected[4] = QStringLiteral("UserID admin");
    expected[11] = QStringLiteral("ToolBar1 3,2 162x22 docked");
    EXPECT_EQ(LoadCalls("[SETTINGS]\ntop=7\nuserid=admin\n[toolbar1]\nLEFT=3\n"), expected);
}

TEST_F(SettingsTest, CrLfAndLfFilesReadAlike) {
    const std::string lf = "[Settings]\nTop=1\nUserID=u\n\n[ToolBar2]\nLeft=4\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const QStringList fromLf = LoadCalls(lf);
    EXPECT_EQ(fromLf[0], QStringLiteral("Top 1"));
    EXPECT_EQ(fromLf[4], QStringLiteral("UserID u"));
    EXPECT_EQ(fromLf[12], QStringLiteral("ToolBar2 4,2 80x22 docked"));
    EXPECT_EQ(LoadCalls(crlf), fromLf);
}

TEST_F(SettingsTest, TextIsCutAt2047Bytes) {
    const std::string kanji = Utf8ToCp932("管");
    WriteFileBytes(Ini(), "[Settings]\nUserID=" + std::string(2046, 'u') + kanji +
                              "\nIP=" + std::string(3000, '1') + "\n");
    TFakeTarget target;
    LoadSettings(Ini(), target, Keys());
    EXPECT_EQ(target.User, QString(2046, u'u'));
    EXPECT_EQ(target.Address, QString(2047, u'1'));
}

TEST_F(SettingsTest, BrokenFilesReadWithoutHarm) {
    std::string binary;
    for (int i = 0; i < 2000; ++i)
        binary += static_cast<char>((i * 131 + 7) % 256);
    EXPECT_EQ(LoadCalls(binary).size(), kDefaultCalls.size());

    QStringList truncated = kDefaultCalls;
    truncated[0] = QStringLiteral("Top 12");
    EXPECT_EQ(LoadCalls("[Settings]\r\nTop=12\r\nLef"), truncated);
    EXPECT_EQ(LoadCalls("[Settings]\r\nTop=12\r\nLeft=1"),
              QStringList(truncated).replaceInStrings(QStringLiteral("Left 100"), QStringLiteral("Left 1")));
    EXPECT_EQ(LoadCalls("[Sett"), kDefaultCalls);

    QStringList duplicated = kDefaultCalls;
    duplicated[0] = QStringLiteral("Top 1");
    EXPECT_EQ(LoadCalls("[Settings]\nTop=1\nTop=5\n[Settings]\nTop=2\nLeft=3\n"), duplicated);
}

TEST_F(SettingsTest, SaveReplacesKeysInPlaceAndKeepsTheRest) {
    WriteFileBytes(Ini(), "; written by hand\r\n"
                          "[ToolBar2]\r\n"
                          "Top=1\r\n"
                          "Left=1\r\n"
                          "Floating=0\r\n"
                          "Width=1\r\n"
                          "Height=1\r\n"
                          "\r\n"
                          "[Settings]\r\n"
                          "IP=1.1.1.1\r\n"
                          "Mine=keep me\r\n"
                          "Top=1\r\n"
                          "Left=1\r\n"
                          "; sizes\r\n"
                          "Height=1\r\n"
                          "Width=1\r\n"
                          "UserID=x\r\n"
                          "Password=\r\n"
                          "Timer=1\r\n"
                          "Screen=1\r\n"
                          "NomalScreenSize=1\r\n"
                          "\r\n"
                          "[ToolBar1]\r\n"
                          "Floating=0\r\n"
                          "Width=1\r\n"
                          "Height=1\r\n"
                          "Left=1\r\n"
                          "Top=1\r\n"
                          "[Unknown]\r\n"
                          "Top=1\r\n");
    TFakeTarget target;
    target.Top = 20, target.Left = 30, target.Height = 400, target.Width = 600;
    target.User = QStringLiteral("admin"), target.Address = QStringLiteral("127.0.0.1");
    target.Timer = QStringLiteral("30"), target.ScreenItem = 0, target.Normal = false;
    target.Bars[0] = QRect(11, 2, 162, 22), target.Bars[1] = QRect(900, 700, 80, 30);
    target.BarFloating[1] = true;
    SaveSettings(Ini(), target, Keys());
    EXPECT_EQ(ReadFileBytes(Ini()), "; written by hand\r\n"
                                    "[ToolBar2]\r\n"
                                    "Top=700\r\n"
                                    "Left=900\r\n"
                                    "Floating=1\r\n"
                                    "Width=80\r\n"
                                    "Height=30\r\n"
                                    "\r\n"
                                    "[Settings]\r\n"
                                    "IP=127.0.0.1\r\n"
                                    "Mine=keep me\r\n"
                                    "Top=20\r\n"
                                    "Left=30\r\n"
                                    "; sizes\r\n"
                                    "Height=400\r\n"
                                    "Width=600\r\n"
                                    "UserID=admin\r\n"
                                    "Password=\r\n"
                                    "Timer=30\r\n"
                                    "Screen=0\r\n"
                                    "NomalScreenSize=0\r\n"
                                    "NotifyStateChange=0\r\n"
                                    "\r\n"
                                    "[ToolBar1]\r\n"
                                    "Floating=0\r\n"
                                    "Width=162\r\n"
                                    "Height=22\r\n"
                                    "Left=11\r\n"
                                    "Top=2\r\n"
                                    "[Unknown]\r\n"
                                    "Top=1\r\n");
}

TEST_F(SettingsTest, SaveWritesNewKeysInOrderAtTheEndOfTheirSection) {
    WriteFileBytes(Ini(), "[Settings]\nTimer=5\nOwn=1\n\n[Later]\nA=1\n");
    TFakeTarget target;
    target.ScreenItem = -1;
    SaveSettings(Ini(), target, Keys());
    EXPECT_EQ(ReadFileBytes(Ini()), "[Settings]\n"
                                    "Timer=100\n"
                                    "Own=1\n"
                                    "Top=100\n"
                                    "Left=100\n"
                                    "Height=342\n"
                                    "Width=506\n"
                                    "UserID=root\n"
                                    "Password=\n"
                                    "IP=192.168.0.1\n"
                                    "Screen=-1\n"
                                    "NomalScreenSize=1\n"
                                    "NotifyStateChange=0\n"
                                    "\n"
                                    "[Later]\n"
                                    "A=1\n"
                                    "[ToolBar1]\n"
                                    "Floating=0\n"
                                    "Width=162\n"
                                    "Height=22\n"
                                    "Left=11\n"
                                    "Top=2\n"
                                    "[ToolBar2]\n"
                                    "Floating=0\n"
                                    "Width=80\n"
                                    "Height=22\n"
                                    "Left=186\n"
                                    "Top=2\n");
    // An empty password needs no key.
    EXPECT_FALSE(QFileInfo::exists(Keys()));
}

TEST_F(SettingsTest, CompactWindowLeavesTheSizeInTheFile) {
    WriteFileBytes(Ini(), "[Settings]\r\nHeight=400\r\nWidth=600\r\n");
    TFakeTarget target;
    target.Height = 57, target.Width = 290, target.Compact = true;
    SaveSettings(Ini(), target, Keys());
    TFakeTarget compact;
    LoadSettings(Ini(), compact, Keys());
    EXPECT_EQ(compact.Height, 400);
    EXPECT_EQ(compact.Width, 600);

    target.Compact = false;
    SaveSettings(Ini(), target, Keys());
    TFakeTarget normal;
    LoadSettings(Ini(), normal, Keys());
    EXPECT_EQ(normal.Height, 57);
    EXPECT_EQ(normal.Width, 290);
}

TEST_F(SettingsTest, CompactWindowWithoutAFileWritesNoSize) {
    TFakeTarget target;
    target.Height = 57, target.Width = 290, target.Compact = true;
    SaveSettings(Ini(), target, Keys());
    const std::string text = ReadFileBytes(Ini());
    EXPECT_EQ(text.find("Settings]\r\nTop=100\r\nLeft=100\r\nUserID=root\r\n"), 1u) << text;
    EXPECT_EQ(text.find("Height=57"), std::string::npos);
}

TEST_F(SettingsTest, ToolBarsComeBackWhereTheyWere) {
    TFakeTarget saved;
    saved.Bars[0] = QRect(1200, 640, 162, 22), saved.BarFloating[0] = true;
    saved.Bars[1] = QRect(11, 30, 90, 22);
    SaveSettings(Ini(), saved, Keys());
    const std::string text = ReadFileBytes(Ini());
    EXPECT_NE(text.find("[ToolBar1]\r\nFloating=1\r\nWidth=162\r\nHeight=22\r\nLeft=1200\r\nTop=640\r\n"),
              std::string::npos)
        << text;

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.Calls.mid(11), QStringList({QStringLiteral("ToolBar1 1200,640 162x22 floating"),
                                                 QStringLiteral("ToolBar2 11,30 90x22 docked")}));
}

TEST_F(SettingsTest, EverySavedValueComesBack) {
    TFakeTarget saved;
    saved.Top = -5, saved.Left = 2000, saved.Height = 480, saved.Width = 640;
    saved.User = QStringLiteral("管理者ｶﾅ"), saved.Pass = QStringLiteral("p@ss 秘密");
    saved.Address = QStringLiteral("127.0.0.1"), saved.Timer = QStringLiteral("abc");
    saved.ScreenItem = 0, saved.Normal = false, saved.Notify = true;
    SaveSettings(Ini(), saved, Keys());

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.Calls, QStringList({
                                QStringLiteral("Top -5"),
                                QStringLiteral("Left 2000"),
                                QStringLiteral("Height 480"),
                                QStringLiteral("Width 640"),
                                QStringLiteral("UserID 管理者ｶﾅ"),
                                QStringLiteral("Password p@ss 秘密"),
                                QStringLiteral("IP 127.0.0.1"),
                                QStringLiteral("Timer abc"),
                                QStringLiteral("Screen 0"),
                                QStringLiteral("Normal 0"),
                                QStringLiteral("Notify 1"),
                                QStringLiteral("ToolBar1 11,2 162x22 docked"),
                                QStringLiteral("ToolBar2 186,2 80x22 docked"),
                            }))
        << loaded.Calls;
    EXPECT_TRUE(loaded.Messages.isEmpty());

    const std::string text = ReadFileBytes(Ini());
    // The user name is in CP932 (half-width katakana stay single bytes), the password not at all.
    EXPECT_NE(text.find("UserID=" + Utf8ToCp932("管理者ｶﾅ") + "\r\n"), std::string::npos);
    EXPECT_EQ(Utf8ToCp932("管理者ｶﾅ").size(), 8u);
    EXPECT_NE(text.find("Password=sodium:v1:"), std::string::npos);
    for (const char* part : {"p@ss", "\xe7\xa7\x98", "\x94\xe9\x96\xa7"})
        EXPECT_EQ(text.find(part), std::string::npos) << part;

    const TRouterSettings router = ReadRouterSettings(Ini(), Keys());
    EXPECT_EQ(router.UserId, QStringLiteral("管理者ｶﾅ"));
    EXPECT_EQ(router.Password, QStringLiteral("p@ss 秘密"));
    EXPECT_EQ(router.Ip, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(router.PasswordUnreadable);
}

TEST_F(SettingsTest, PlainPasswordFromAnEarlierVersionIsAcceptedAndThenProtected) {
    WriteFileBytes(Ini(), "[Settings]\r\nPassword=oldsecret\r\n");
    TFakeTarget target;
    LoadSettings(Ini(), target, Keys());
    EXPECT_EQ(target.Pass, QStringLiteral("oldsecret"));
    EXPECT_TRUE(target.Messages.isEmpty());
    EXPECT_EQ(ReadRouterSettings(Ini(), Keys()).Password, QStringLiteral("oldsecret"));

    SaveSettings(Ini(), target, Keys());
    EXPECT_EQ(ReadFileBytes(Ini()).find("oldsecret"), std::string::npos);
    TFakeTarget again;
    LoadSettings(Ini(), again, Keys());
    EXPECT_EQ(again.Pass, QStringLiteral("oldsecret"));
}

TEST_F(SettingsTest, PasswordThatDoesNotOpenGivesAnEmptyOneAndOneMessage) {
    TFakeTarget saved;
    saved.Pass = QStringLiteral("topsecret");
    SaveSettings(Ini(), saved, Keys());
    const std::string good = ReadFileBytes(Ini());
    const std::size_t at = good.find("Password=sodium:v1:") + 25;
    std::string tampered = good;
    tampered[at] = tampered[at] == 'Q' ? 'R' : 'Q';

    struct TCase {
        const char* Name;
        std::string File;
        QString KeyDir;
    };
    const TCase cases[] = {
        {"another key", good, Temp.filePath(QStringLiteral("other keys"))},
        {"tampered", tampered, Keys()},
        {"bad base64", "[Settings]\r\nPassword=sodium:v1:%%%\r\n", Keys()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(Ini(), c.File);
        TFakeTarget target;
        LoadSettings(Ini(), target, c.KeyDir);
        QStringList expected = kDefaultCalls;
        expected.insert(6, QStringLiteral("Message ") + PasswordUnreadableMessage());
        EXPECT_EQ(target.Calls, expected) << target.Calls;
        EXPECT_EQ(target.Messages, QStringList{PasswordUnreadableMessage()});
        EXPECT_FALSE(target.Messages.first().contains(QStringLiteral("topsecret")));

        const TRouterSettings router = ReadRouterSettings(Ini(), c.KeyDir);
        EXPECT_TRUE(router.Password.isEmpty());
        EXPECT_TRUE(router.PasswordUnreadable);
    }
}

TEST_F(SettingsTest, KeyFileIsOwnerOnlyInAnOwnerOnlyFolder) {
    TFakeTarget target;
    target.Pass = QStringLiteral("pw");
    SaveSettings(Ini(), target, Keys());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Keys()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(Keys() + QStringLiteral("/password.key")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SettingsTest, GroupReadableKeyIsRefused) {
    TFakeTarget saved;
    saved.Pass = QStringLiteral("pw");
    SaveSettings(Ini(), saved, Keys());
    const std::string before = ReadFileBytes(Ini());
    const QByteArray keyFile = QFile::encodeName(Keys() + QStringLiteral("/password.key"));
    ASSERT_EQ(::chmod(keyFile.constData(), 0640), 0);

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_TRUE(loaded.Pass.isEmpty());
    EXPECT_EQ(loaded.Messages.size(), 1);

    // Nor is it used to save: the save fails instead of writing the password in clear.
    EXPECT_THROW(SaveSettings(Ini(), saved, Keys()), TError);
    EXPECT_EQ(ReadFileBytes(Ini()), before);
}

enum class TBlock { ReadOnlyFolder, DiskFull };

class SettingsWriteFailureTest : public SettingsTest, public ::testing::WithParamInterface<TBlock> {};

TEST_P(SettingsWriteFailureTest, ErrorNamesTheFileAndThePreviousFileStays) {
    const QString folder = Temp.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ini = folder + QStringLiteral("/meskudo.ini");
    const std::string before = "[Settings]\r\nTop=1\r\nOwn=x\r\n";
    WriteFileBytes(ini, before);
    const QByteArray local = QFile::encodeName(folder);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (GetParam() == TBlock::ReadOnlyFolder) {
        // A file that can be written is written in place even there: this one cannot.
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0444), 0);
        ASSERT_EQ(::chmod(local.constData(), 0555), 0);
        if (::access(local.constData(), W_OK) == 0) {
            ::chmod(local.constData(), 0755);
            GTEST_SKIP() << "permissions do not bind this user (root); DiskFull covers the failure";
        }
    } else {
        rlimit small = saved;
        small.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }

    std::string message;
    TFakeTarget target;
    try {
        SaveSettings(ini, target, Keys());
    } catch (const TError& error) {
        message = error.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ::chmod(local.constData(), 0755);

    EXPECT_EQ(message, ini.toStdString() + " に書き込めません");
    EXPECT_EQ(ReadFileBytes(ini), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("meskudo.ini")});
}

INSTANTIATE_TEST_SUITE_P(Blocks, SettingsWriteFailureTest,
                         ::testing::Values(TBlock::ReadOnlyFolder, TBlock::DiskFull));

TEST_F(SettingsTest, LineBreakInAValueDoesNotAddAKey) {
    TFakeTarget saved;
    saved.User = QStringLiteral("admin\r\nIP=10.9.9.9\n[ToolBar1]\nFloating=1");
    saved.Address = QStringLiteral("127.0.0.1");
    SaveSettings(Ini(), saved, Keys());

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.User, QStringLiteral("admin  IP=10.9.9.9 [ToolBar1] Floating=1"));
    EXPECT_EQ(loaded.Address, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(loaded.BarFloating[0]);
}

TEST_F(SettingsTest, RouterSettingsHaveTheWindowsDefaults) {
    const TRouterSettings none = ReadRouterSettings(Ini(), Keys());
    EXPECT_EQ(none.UserId, QStringLiteral("root"));
    EXPECT_EQ(none.Password, QString());
    EXPECT_EQ(none.Ip, QStringLiteral("192.168.0.1"));
    EXPECT_FALSE(none.PasswordUnreadable);

    WriteFileBytes(Ini(), "[settings]\nip=127.0.0.1\nuserid=admin\n");
    const TRouterSettings some = ReadRouterSettings(Ini(), Keys());
    EXPECT_EQ(some.UserId, QStringLiteral("admin"));
    EXPECT_EQ(some.Ip, QStringLiteral("127.0.0.1"));
}

TEST(SettingsFileBesideTest, IsTheExecutableNameWithIni) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/tolvane/Meskudo.exe", "/opt/tolvane/Meskudo.ini"},
        {"/usr/bin/meskudo", "/usr/bin/meskudo.ini"},
        {"/a/b.c/tool.x.y", "/a/b.c/tool.x.ini"},
        {"bin/meskudo", "bin/meskudo.ini"},
    };
    for (const auto& [exe, ini] : cases)
        EXPECT_EQ(SettingsFileBeside(QString::fromUtf8(exe)), QString::fromUtf8(ini)) << exe;
}

} // namespace
} // namespace tolvane

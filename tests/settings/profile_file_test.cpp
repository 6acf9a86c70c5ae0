#include "settings/profile_file.h"

#include "core/cp932.h"
#include "core/error.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

TProfileFile Parse(std::string_view text) {
    return TProfileFile::FromBytes(QStringLiteral("x.ini"), text);
}

struct TValueCase {
    const char* Line; // the value part of "Key=..."
    std::optional<std::string> Expected;
};

class ProfileValueTest : public ::testing::TestWithParam<TValueCase> {};

TEST_P(ProfileValueTest, ValueIsTrimmedAndUnquotedAsProfilesAre) {
    const TValueCase& c = GetParam();
    TProfileFile ini = Parse(std::string("[S]\r\nKey=") + c.Line + "\r\n");
    EXPECT_EQ(ini.ReadBytes("S", "Key"), c.Expected) << c.Line;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProfileValueTest,
    ::testing::Values(TValueCase{"plain", "plain"}, TValueCase{"", ""}, TValueCase{"  7  ", "7"},
                      TValueCase{"\ta b\t", "a b"}, TValueCase{"\"quoted \"", "quoted "},
                      TValueCase{"'single'", "single"}, TValueCase{" \" both \" ", " both "},
                      TValueCase{"\"", "\""}, TValueCase{"\"mixed'", "\"mixed'"}, TValueCase{"\"\"", ""},
                      TValueCase{"a=b=c", "a=b=c"}, TValueCase{"semi;colon", "semi;colon"}));

TEST(ProfileFileTest, SectionsAndKeysMatchWithoutRegardToCase) {
    TProfileFile ini = Parse("[SeTTings]\nTOP=5\n  left = 6 \n");
    EXPECT_EQ(ini.ReadBytes("settings", "Top"), "5");
    EXPECT_EQ(ini.ReadBytes("SETTINGS", "Left"), "6");
    EXPECT_EQ(ini.ReadBytes("Settings", "Width"), std::nullopt);
    EXPECT_EQ(ini.ReadBytes("Other", "Top"), std::nullopt);
}

TEST(ProfileFileTest, CommentsKeysOutsideSectionsAndStrayLinesAreNotKeys) {
    TProfileFile ini = Parse("Top=1\n[S]\n;Top=2\nno equals sign\n=3\n[broken\nTop=4\n");
    // "[broken" is no header, so Top=4 belongs to [S].
    EXPECT_EQ(ini.ReadBytes("S", "Top"), "4");
    EXPECT_EQ(ini.ReadBytes("S", ";Top"), std::nullopt);
}

TEST(ProfileFileTest, FirstDuplicateSectionAndKeyWin) {
    TProfileFile ini = Parse("[S]\nA=1\nA=2\n[T]\nA=9\n[s]\nA=3\nB=4\n");
    EXPECT_EQ(ini.ReadBytes("S", "A"), "1");
    // Only the first [S] is looked at, even for a key that only the second one has.
    EXPECT_EQ(ini.ReadBytes("S", "B"), std::nullopt);

    ini.WriteBytes("S", "A", "5");
    ini.WriteBytes("S", "B", "6");
    EXPECT_EQ(ini.Text(), "[S]\nA=5\nA=2\nB=6\n[T]\nA=9\n[s]\nA=3\nB=4\n");
}

TEST(ProfileFileTest, TextIsCutTo2047BytesAtACharacterBoundary) {
    const std::string a(3000, 'a');
    EXPECT_EQ(Parse("[S]\nK=" + a + "\n").ReadBytes("S", "K"), std::string(2047, 'a'));
    // 2046 single bytes and then a double-byte character: the character does not fit.
    const std::string kana = Utf8ToCp932("あ");
    ASSERT_EQ(kana.size(), 2u);
    EXPECT_EQ(Parse("[S]\nK=" + std::string(2046, 'a') + kana + "\n").ReadBytes("S", "K"),
              std::string(2046, 'a'));
    EXPECT_EQ(Parse("[S]\nK=" + std::string(2045, 'a') + kana + "b\n").ReadBytes("S", "K"),
              std::string(2045, 'a') + kana);
}

TEST(ProfileFileTest, ReadsIntegersAndBooleans) {
    TProfileFile ini = Parse("[S]\nHex=$1F\nBad=12x\nEmpty=\nNeg=-4\nTwo=2\nZero=0\n");
    EXPECT_EQ(ini.ReadInteger("S", "Hex", 9), 31);
    EXPECT_EQ(ini.ReadInteger("S", "Bad", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "Neg", 9), -4);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 9), 9);
    EXPECT_TRUE(ini.ReadBool("S", "Two", false));
    EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    EXPECT_FALSE(ini.ReadBool("S", "Bad", false));
}

TEST(ProfileFileTest, ReplacesInPlaceAndKeepsEverythingElse) {
    const std::string before = "; my router\r\n"
                               "[Other]\r\n"
                               "Top=keep\r\n"
                               "\r\n"
                               "[Settings]\r\n"
                               "Unknown=x\r\n"
                               "  top = 1\r\n"
                               "; note\r\n"
                               "Left=2\r\n"
                               "\r\n";
    TProfileFile ini = Parse(before);
    ini.WriteBytes("Settings", "Top", "10");
    ini.WriteBytes("Settings", "Left", "20");
    EXPECT_EQ(ini.Text(), "; my router\r\n"
                          "[Other]\r\n"
                          "Top=keep\r\n"
                          "\r\n"
                          "[Settings]\r\n"
                          "Unknown=x\r\n"
                          "top=10\r\n"
                          "; note\r\n"
                          "Left=20\r\n"
                          "\r\n");
}

TEST(ProfileFileTest, NewKeyGoesAfterTheLastKeyOfItsSection) {
    TProfileFile ini = Parse("[A]\nX=1\n; trailing comment\n\n[B]\nY=2\n");
    ini.WriteBytes("A", "Z", "3");
    ini.WriteBytes("B", "W", "4");
    EXPECT_EQ(ini.Text(), "[A]\nX=1\nZ=3\n; trailing comment\n\n[B]\nY=2\nW=4\n");
}

TEST(ProfileFileTest, NewKeyInAnEmptySectionFollowsItsHeader) {
    TProfileFile ini = Parse("[A]\n\n[B]\n");
    ini.WriteBytes("a", "K", "v");
    EXPECT_EQ(ini.Text(), "[A]\nK=v\n\n[B]\n");
}

TEST(ProfileFileTest, NewSectionGoesAtTheEndInTheFileLineStyle) {
    TProfileFile lf = Parse("[A]\nX=1");
    lf.WriteBytes("B", "K", "v");
    EXPECT_EQ(lf.Text(), "[A]\nX=1\n[B]\nK=v\n");

    TProfileFile crlf = Parse("[A]\r\nX=1\r\n");
    crlf.WriteBytes("A", "Y", "2");
    crlf.WriteBytes("B", "K", "v");
    EXPECT_EQ(crlf.Text(), "[A]\r\nX=1\r\nY=2\r\n[B]\r\nK=v\r\n");

    TProfileFile empty = Parse("");
    empty.WriteBytes("S", "K", "v");
    EXPECT_EQ(empty.Text(), "[S]\r\nK=v\r\n");
}

TEST(ProfileFileTest, LineBreaksInAValueCannotStartALine) {
    TProfileFile ini = Parse("[S]\nA=1\n");
    ini.WriteString("S", "A", QStringLiteral("x\r\n[Evil]\nB=2\rC=3"));
    EXPECT_EQ(ini.Text(), "[S]\nA=x  [Evil] B=2 C=3\n");
    EXPECT_EQ(ini.ReadBytes("Evil", "B"), std::nullopt);
    EXPECT_EQ(ini.ReadBytes("S", "B"), std::nullopt);
}

TEST(ProfileFileTest, ValuesThatReadingWouldChangeAreQuotedWhenWritten) {
    TProfileFile ini = Parse("");
    const std::string values[] = {" lead", "trail\t", "\"both\"", "'single'", "plain", "\"", ""};
    for (const std::string& value : values) {
        ini.WriteBytes("S", "K", value);
        EXPECT_EQ(ini.ReadBytes("S", "K"), value);
        // And again from the written text.
        EXPECT_EQ(Parse(ini.Text()).ReadBytes("S", "K"), value);
    }
    ini.WriteBytes("S", "K", "plain");
    EXPECT_EQ(ini.Text(), "[S]\r\nK=plain\r\n");
}

TEST(ProfileFileTest, Cp932TextRoundTrips) {
    const QString name = QStringLiteral("管理者ｶﾅ～");
    TProfileFile ini = Parse("");
    ini.WriteString("S", "User", name);
    EXPECT_EQ(ini.Text(), "[S]\r\nUser=" + Utf8ToCp932(name.toStdString()) + "\r\n");
    EXPECT_EQ(Parse(ini.Text()).ReadString("S", "User", {}), name);
}

TEST(ProfileFileTest, GarbageReadsWithoutHarm) {
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::string texts[] = {garbage, "[Settings]\nTop=1" + garbage,    "[Settings",  "[", "=",
                                 "\r",    std::string("[S]\nK=a\0b\n", 11), "[S]\nK=\x81"};
    for (const std::string& text : texts) {
        TProfileFile ini = Parse(text);
        (void)ini.ReadString("Settings", "Top", {});
        (void)ini.ReadInteger("Settings", "Top", 0);
        ini.WriteBytes("Settings", "Top", "5");
        EXPECT_EQ(Parse(ini.Text()).ReadInteger("Settings", "Top", 0), 5);
    }
    EXPECT_EQ(Parse(std::string("[S]\nK=a\0b\n", 11)).ReadBytes("S", "K"), "a");
    // A lead byte at the very end has no trail byte: it reads as a replacement character.
    EXPECT_EQ(Parse("[S]\nK=\x81").ReadString("S", "K", {}), QString(QChar(0xFFFD)));
}

TEST(ProfileFileTest, MissingFileReadsEmptyAndSaveCreatesIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("new.ini"));
    TProfileFile ini = TProfileFile::Load(path);
    EXPECT_EQ(ini.Text(), "");
    ini.WriteInteger("S", "K", 7);
    ini.Save();
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nK=7\r\n");
}

TEST(ProfileFileTest, HugeFileIsReadOnlyUpToTheLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.ini"));
    std::string text = "[S]\nA=1\n";
    text += std::string(TProfileFile::kMaxFileBytes, 'x');
    text += "\nB=2\n";
    WriteFileBytes(path, text);
    TProfileFile ini = TProfileFile::Load(path);
    EXPECT_EQ(ini.ReadBytes("S", "A"), "1");
    EXPECT_EQ(ini.ReadBytes("S", "B"), std::nullopt);
    EXPECT_LE(ini.Text().size(), TProfileFile::kMaxFileBytes);
}

TEST(ProfileFileTest, SaveErrorNamesTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("no such folder/x.ini"));
    TProfileFile ini = TProfileFile::Load(path);
    ini.WriteBytes("S", "K", "v");
    try {
        ini.Save();
        FAIL() << "saved into a missing folder";
    } catch (const TError& error) {
        EXPECT_EQ(std::string(error.what()), path.toStdString() + " に書き込めません");
    }
}

// A full disk, made with a file size limit (which binds root too).
TEST(ProfileFileTest, FailedWriteLeavesThePreviousFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    const std::string before = "[S]\r\nK=old\r\n";
    WriteFileBytes(path, before);
    TProfileFile ini = TProfileFile::Load(path);
    ini.WriteBytes("S", "K", std::string(64 * 1024, 'n'));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        ini.Save();
    } catch (const TError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.ini")});
}

TEST(ProfileFileTest, AFolderInPlaceOfTheFileIsAWriteError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder where the file should be: it exists but cannot be read as a file.
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x.ini")));
    TProfileFile ini = TProfileFile::Load(path);
    ini.WriteBytes("S", "K", "v");
    EXPECT_THROW(ini.Save(), TError);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
} // namespace tolvane

#include "settings/profile_file.h"
#include "settings/settings.h"

#include "core/cp932.h"
#include "core/error.h"
#include "fake_target.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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
    QStringLiteral("ToolBar1 11,2 162x22 docked"),
    QStringLiteral("ToolBar2 186,2 80x22 docked"),
};

// The defaults with some calls replaced ("Top 12" replaces the call that begins with "Top ").
QStringList DefaultsWith(const QStringList& changed) {
    QStringList calls = kDefaultCalls;
    for (const QString& call : changed) {
        const QString key = call.section(u' ', 0, 0) + u' ';
        for (QString& entry : calls) {
            if (entry.startsWith(key))
                entry = call;
        }
    }
    return calls;
}

// A window whose values differ from every default.
TFakeTarget Changed() {
    TFakeTarget target;
    target.Top = 7, target.Left = 8, target.Height = 400, target.Width = 600;
    target.User = QStringLiteral("管理者ｶﾅ"), target.Pass = QStringLiteral("秘密 p");
    target.Address = QStringLiteral("127.0.0.1:8080"), target.Timer = QStringLiteral("30");
    target.ScreenItem = 0, target.Normal = false;
    return target;
}

const QStringList kChangedCalls = {
    QStringLiteral("Top 7"),
    QStringLiteral("Left 8"),
    QStringLiteral("Height 400"),
    QStringLiteral("Width 600"),
    QStringLiteral("UserID 管理者ｶﾅ"),
    QStringLiteral("Password 秘密 p"),
    QStringLiteral("IP 127.0.0.1:8080"),
    QStringLiteral("Timer 30"),
    QStringLiteral("Screen 0"),
    QStringLiteral("Normal 0"),
    QStringLiteral("ToolBar1 11,2 162x22 docked"),
    QStringLiteral("ToolBar2 186,2 80x22 docked"),
};

std::string Binary(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((i * 2654435761u + 17) >> 11);
    return bytes;
}

struct TFileCase {
    const char* Name;
    std::string Text;
    QStringList Calls; // what a load gives; empty: not checked, only that it reads
};

void PrintTo(const TFileCase& c, std::ostream* os) {
    *os << c.Name;
}

class HostileFileTest : public ::testing::TestWithParam<TFileCase> {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }
    QTemporaryDir Temp;
};

// Whatever the file holds, it reads without harm, and a save over it writes what then reads
// back exactly.
TEST_P(HostileFileTest, ReadsAndThenSavesWhatReadsBack) {
    const TFileCase& c = GetParam();
    WriteFileBytes(Ini(), c.Text);
    TFakeTarget first;
    LoadSettings(Ini(), first, Keys());
    EXPECT_EQ(first.Calls.size(), kDefaultCalls.size());
    if (!c.Calls.isEmpty()) {
        EXPECT_EQ(first.Calls, c.Calls);
    }

    SaveSettings(Ini(), Changed(), Keys());
    TFakeTarget again;
    LoadSettings(Ini(), again, Keys());
    EXPECT_EQ(again.Calls, kChangedCalls);
    EXPECT_LE(ReadFileBytes(Ini()).size(), c.Text.size() + 1024);
}

const std::string kUtf8Name = "管理者";
const std::string kHugeTail(TProfileFile::kMaxFileBytes, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(
        TFileCase{"Empty", "", kDefaultCalls},
        TFileCase{"TruncatedInAKeyName", "[Settings]\r\nTop=12\r\nLe", DefaultsWith({"Top 12"})},
        TFileCase{"TruncatedInAValue", "[Settings]\r\nTop=12\r\nUserID=adm",
                  DefaultsWith({"Top 12", "UserID adm"})},
        TFileCase{"TruncatedInASectionName", "[Settings]\r\nTop=12\r\n[ToolB", DefaultsWith({"Top 12"})},
        TFileCase{"Binary", Binary(64 * 1024), kDefaultCalls},
        TFileCase{"BinaryAfterTheKeys", "[Settings]\nTop=12\n" + Binary(8 * 1024), DefaultsWith({"Top 12"})},
        TFileCase{"NulBytes", std::string("[Settings]\nTop=1\0 2\nLeft=5\n", 27),
                  DefaultsWith({"Top 1", "Left 5"})},
        TFileCase{
            "DuplicateSectionsAndKeys",
            "[settings]\nTop=1\nTOP=2\n[Settings]\nTop=3\nLeft=4\n[SETTINGS]\nUserID=x\n[ToolBar1]\nLeft=50\n"
            "[ToolBar1]\nLeft=60\nFloating=1\n",
            DefaultsWith({"Top 1", "ToolBar1 50,2 162x22 docked"})},
        TFileCase{"Cp932AndUtf8Mixed",
                  "[Settings]\r\nUserID=" + Utf8ToCp932(kUtf8Name) + "\r\nIP=" + kUtf8Name +
                      "\r\nTop=" + "\xef\xbc\x91\xef\xbc\x92" /* full-width 12 in UTF-8 */ +
                      "\r\nTimer=" + Utf8ToCp932("３０") + "\r\n",
                  DefaultsWith({QString::fromStdString("UserID " + kUtf8Name),
                                QString::fromStdString("IP " + Cp932ToUtf8(kUtf8Name)),
                                QString::fromStdString("Timer ３０")})},
        TFileCase{"Utf8ByteOrderMark", "\xef\xbb\xbf[Settings]\r\nTop=12\r\n[ToolBar1]\r\nLeft=50\r\n", {}},
        TFileCase{"LoneCarriageReturns", "[Settings]\rTop=12\rLeft=5\r", {}},
        TFileCase{"LongSectionName", "[" + std::string(100000, 'S') + "]\nTop=1\n[Settings]\nTop=2\n",
                  DefaultsWith({"Top 2"})},
        TFileCase{"HugeValue", "[Settings]\nUserID=" + std::string(1 << 20, 'u') + "\nTop=3\n",
                  DefaultsWith({QStringLiteral("UserID ") + QString(2047, u'u'), "Top 3"})},
        TFileCase{"BeyondTheSizeLimit", "[Settings]\nTop=12\n" + kHugeTail + "\nLeft=5\n",
                  DefaultsWith({"Top 12"})}),
    [](const auto& info) { return std::string(info.param.Name); });

// A save that fails after any number of bytes (a full disk, made with a file size limit that
// binds root too) leaves the previous file as it was and no stray file beside it.
TEST(InterruptedSaveTest, FailingAtAnyByteLeavesThePreviousFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ini = folder + QStringLiteral("/meskudo.ini");
    const QString keys = temp.filePath(QStringLiteral("keys"));
    const QString probe = temp.filePath(QStringLiteral("probe.ini"));

    TFakeTarget previous;
    previous.Pass = QStringLiteral("old");
    SaveSettings(ini, previous, keys); // also makes the password key, which is not what fails here
    const std::string before = ReadFileBytes(ini);
    SaveSettings(probe, Changed(), keys);
    const std::size_t size = ReadFileBytes(probe).size();
    ASSERT_GT(size, 100u);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::size_t> unexpected;
    std::size_t failures = 0;
    for (std::size_t limit = 0; limit <= size; ++limit) {
        rlimit small = saved;
        small.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ADD_FAILURE() << "cannot set the file size limit";
            break;
        }
        bool threw = false;
        try {
            SaveSettings(ini, Changed(), keys);
        } catch (const TError&) {
            threw = true;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        failures += threw ? 1 : 0;
        // Below the size the save fails and nothing changed; at the size it goes through.
        if (threw != (limit < size) || (threw && ReadFileBytes(ini) != before))
            unexpected.push_back(limit);
        if (QDir(folder).entryList(QDir::Files | QDir::Hidden) != QStringList{QStringLiteral("meskudo.ini")})
            unexpected.push_back(limit);
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failures, size);
    EXPECT_TRUE(unexpected.empty()) << "first limit that went wrong: "
                                    << (unexpected.empty() ? 0 : unexpected.front());

    TFakeTarget loaded;
    LoadSettings(ini, loaded, keys);
    EXPECT_EQ(loaded.Calls, kChangedCalls);
}

} // namespace
} // namespace tolvane

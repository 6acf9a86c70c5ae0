#include "settings/profile_file.h"
#include "settings/settings.h"

#include "core/cp932.h"
#include "core/error.h"
#include "fake_target.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace tolvane {
namespace {

using testing::ReadFileBytes;
using testing::TFakeTarget;
using testing::WriteFileBytes;

QStringList LoadedCalls(const QString& ini, const QString& keys) {
    TFakeTarget target;
    LoadSettings(ini, target, keys);
    return target.Calls;
}

// What loading gives without a file: the defaults, in order.
QStringList DefaultCalls() {
    QTemporaryDir temp;
    return LoadedCalls(temp.filePath(QStringLiteral("none.ini")), temp.filePath(QStringLiteral("keys")));
}

// The defaults with some calls replaced ("Top 12" replaces the call that begins with "Top ").
QStringList DefaultsWith(const QStringList& changed) {
    QStringList calls = DefaultCalls();
    for (const QString& call : changed) {
        const QString key = call.section(u' ', 0, 0) + u' ';
        const auto entry =
            std::find_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(key); });
        if (entry == calls.end())
            ADD_FAILURE() << "no call " << key.toStdString() << "among the defaults";
        else
            *entry = call;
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

std::string Binary(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((i * 2654435761u + 17) >> 11);
    return bytes;
}

struct TFileCase {
    const char* Name;
    std::string Text;
    QStringList Changes; // what a load gives instead of the defaults
    bool Checked = true; // false: only that it reads
};

void PrintTo(const TFileCase& c, std::ostream* os) {
    *os << c.Name;
}

class HostileFileTest : public ::testing::TestWithParam<TFileCase> {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }
    // What a clean file saved from Changed() reads as.
    QStringList ChangedCalls() const {
        const QString clean = Temp.filePath(QStringLiteral("clean.ini"));
        SaveSettings(clean, Changed(), Keys());
        return LoadedCalls(clean, Keys());
    }
    QTemporaryDir Temp;
};

// Whatever the file holds, it reads without harm, and a save over it writes what then reads
// back exactly.
TEST_P(HostileFileTest, ReadsAndThenSavesWhatReadsBack) {
    const TFileCase& c = GetParam();
    WriteFileBytes(Ini(), c.Text);
    const QStringList first = LoadedCalls(Ini(), Keys());
    EXPECT_EQ(first.size(), DefaultCalls().size());
    if (c.Checked) {
        EXPECT_EQ(first, DefaultsWith(c.Changes));
    }

    SaveSettings(Ini(), Changed(), Keys());
    EXPECT_EQ(LoadedCalls(Ini(), Keys()), ChangedCalls());
    EXPECT_NE(ChangedCalls(), DefaultCalls());
    EXPECT_LE(ReadFileBytes(Ini()).size(), c.Text.size() + 1024);
}

const std::string kUtf8Name = "管理者";
const std::string kHugeTail(TProfileFile::kMaxFileBytes, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(
        TFileCase{"Empty", "", {}},
        TFileCase{"TruncatedInAKeyName", "[Settings]\r\nTop=12\r\nLe", {"Top 12"}},
        TFileCase{"TruncatedInAValue", "[Settings]\r\nTop=12\r\nUserID=adm", {"Top 12", "UserID adm"}},
        TFileCase{"TruncatedInASectionName", "[Settings]\r\nTop=12\r\n[ToolB", {"Top 12"}},
        TFileCase{"Binary", Binary(64 * 1024), {}},
        TFileCase{"BinaryAfterTheKeys", "[Settings]\nTop=12\n" + Binary(8 * 1024), {"Top 12"}},
        TFileCase{"NulBytes", std::string("[Settings]\nTop=1\0 2\nLeft=5\n", 27), {"Top 1", "Left 5"}},
        TFileCase{
            "DuplicateSectionsAndKeys",
            "[settings]\nTop=1\nTOP=2\n[Settings]\nTop=3\nLeft=4\n[SETTINGS]\nUserID=x\n[ToolBar1]\nLeft=50\n"
            "[ToolBar1]\nLeft=60\nFloating=1\n",
            {"Top 1", "ToolBar1 50,2 162x22 docked"}},
        TFileCase{"Cp932AndUtf8Mixed",
                  "[Settings]\r\nUserID=" + Utf8ToCp932(kUtf8Name) + "\r\nIP=" + kUtf8Name +
                      "\r\nTop=" + "\xef\xbc\x91\xef\xbc\x92" /* full-width 12 in UTF-8 */ +
                      "\r\nTimer=" + Utf8ToCp932("３０") + "\r\n",
                  {QString::fromStdString("UserID " + kUtf8Name),
                   QString::fromStdString("IP " + Cp932ToUtf8(kUtf8Name)),
                   QString::fromStdString("Timer ３０")}},
        TFileCase{"Utf8ByteOrderMark",
                  "\xef\xbb\xbf[Settings]\r\nTop=12\r\n[ToolBar1]\r\nLeft=50\r\n",
                  {"Top 12", "ToolBar1 50,2 162x22 docked"}},
        TFileCase{"LoneCarriageReturns", "[Settings]\rTop=12\rLeft=5\r", {}, false},
        TFileCase{
            "LongSectionName", "[" + std::string(100000, 'S') + "]\nTop=1\n[Settings]\nTop=2\n", {"Top 2"}},
        TFileCase{"HugeValue",
                  "[Settings]\nUserID=" + std::string(1 << 20, 'u') + "\nTop=3\n",
                  {QStringLiteral("UserID ") + QString(2047, u'u'), "Top 3"}},
        TFileCase{"BeyondTheSizeLimit", "[Settings]\nTop=12\n" + kHugeTail + "\nLeft=5\n", {"Top 12"}}),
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

    EXPECT_EQ(LoadedCalls(ini, keys), LoadedCalls(probe, keys));
}

} // namespace
} // namespace tolvane

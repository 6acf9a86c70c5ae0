#include "settings/export_settings.h"
#include "settings/settings.h"

#include "core/cp932.h"
#include "fake_target.h"
#include "test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

namespace tolvane {

// Readable failure output (found by argument-dependent lookup in the type's namespace).
void PrintTo(const TFeatureSettings& f, std::ostream* out) {
    *out << "{" << f.NotifyAfterChecks << ' ' << f.NotifyAddressChange << ' ' << f.HistoryKeepDays << ' '
         << f.HistoryMergeSeconds << ' ' << f.WatchdogEnabled << ' ' << f.WatchdogDownSeconds << ' '
         << f.WatchdogMaxPerHour << " '" << f.WatchdogDailyAt.toStdString() << "' '"
         << f.HookOnChange.toStdString() << "'}";
}

namespace {

using testing::ReadFileBytes;
using testing::TFakeTarget;
using testing::WriteFileBytes;

class FeatureSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }
    QTemporaryDir Temp;
};

TFeatureSettings AllChanged() {
    TFeatureSettings f;
    f.NotifyAfterChecks = 5;
    f.NotifyAddressChange = true;
    f.HistoryKeepDays = 30;
    f.HistoryMergeSeconds = 0;
    f.WatchdogEnabled = true;
    f.WatchdogDownSeconds = 300;
    f.WatchdogMaxPerHour = 10;
    f.WatchdogDailyAt = QStringLiteral("04:30");
    f.WatchdogOnInternetDown = true;
    f.HookOnChange = QStringLiteral("/opt/フック/on change");
    return f;
}

TEST_F(FeatureSettingsTest, EveryFeatureKeyComesBackAndSitsInItsSection) {
    TFakeTarget saved;
    saved.KeepsFeatures = true;
    saved.Feats = AllChanged();
    SaveSettings(Ini(), saved, Keys());
    const std::string text = ReadFileBytes(Ini());
    EXPECT_NE(
        text.find("NotifyStateChange=0\r\nNotifyAfterChecks=5\r\nNotifyAddressChange=1\r\n[ToolBar1]\r\n"),
        std::string::npos)
        << text;
    EXPECT_TRUE(
        text.ends_with("[History]\r\nKeepDays=30\r\nMergeSeconds=0\r\n"
                       "[Watchdog]\r\nEnabled=1\r\nDownSeconds=300\r\nMaxPerHour=10\r\nDailyAt=04:30\r\n"
                       "OnInternetDown=1\r\n[Hooks]\r\nOnChange=" +
                       Utf8ToCp932("/opt/フック/on change") + "\r\n"))
        << text;

    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.FeatureLoads, 1);
    EXPECT_EQ(loaded.Feats, AllChanged());
    EXPECT_EQ(ReadFeatureSettings(Ini()), AllChanged());
}

// A save whose feature settings are all at their defaults leaves a file that never named them
// byte for byte as it was; a key the file names is written whatever its value; a target that
// does not keep the features leaves their keys alone.
TEST_F(FeatureSettingsTest, DefaultsAddNothingAndNamedKeysAreKept) {
    struct TCase {
        const char* Name;
        std::string Before;
        bool KeepsFeatures;
        std::string After;
    };
    const std::string older =
        "[Settings]\r\nTop=100\r\nLeft=100\r\nHeight=342\r\nWidth=506\r\nUserID=root\r\n"
        "Password=\r\nIP=192.168.0.1\r\nTimer=100\r\nScreen=1\r\nNomalScreenSize=1\r\n"
        "NotifyStateChange=0\r\n[ToolBar1]\r\nFloating=0\r\nWidth=162\r\nHeight=22\r\n"
        "Left=11\r\nTop=2\r\n[ToolBar2]\r\nFloating=0\r\nWidth=80\r\nHeight=22\r\n"
        "Left=186\r\nTop=2\r\n";
    const TCase cases[] = {
        {"older file", older, true, older},
        {"no file", "", true, older},
        {"named at its default", older + "[History]\r\nKeepDays=400\r\n", true,
         older + "[History]\r\nKeepDays=400\r\n"},
        {"named, set back to the default", older + "[Watchdog]\r\nEnabled=1\r\nDailyAt=03:00\r\n", true,
         older + "[Watchdog]\r\nEnabled=0\r\nDailyAt=\r\n"},
        {"not kept by the target", older + "[Watchdog]\r\nEnabled=1\r\nMaxPerHour=99\r\n", false,
         older + "[Watchdog]\r\nEnabled=1\r\nMaxPerHour=99\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Before.empty())
            QFile::remove(Ini());
        else
            WriteFileBytes(Ini(), c.Before);
        TFakeTarget target;
        target.KeepsFeatures = c.KeepsFeatures;
        SaveSettings(Ini(), target, Keys());
        EXPECT_EQ(ReadFileBytes(Ini()), c.After);
    }
}

// The probing keys come back, in their own section, in the table's order; a file without them
// reads as the defaults the probes are built with.
TEST_F(FeatureSettingsTest, ReachabilityKeysComeBackInTheirSection) {
    EXPECT_EQ(ReadFeatureSettings(Ini()), TFeatureSettings());
    TFakeTarget saved;
    saved.KeepsFeatures = true;
    TReachabilitySettings& r = saved.Feats.Reachability;
    r.Enabled = true;
    r.Method = QStringLiteral("http");
    r.Targets = QStringLiteral("127.0.0.1:8443, [::1]");
    r.HttpUrl = QStringLiteral("http://127.0.0.1:8080/generate_204");
    r.HttpResponse = QString();
    r.Reliability = 1;
    r.IntervalSeconds = 30;
    r.TimeoutMs = 1500;
    r.DownRounds = 5;
    r.UpRounds = 2;
    r.QualityMinutes = 10;
    r.DegradedLossPercent = 10;
    r.RecoveredLossPercent = 3;
    r.DegradedRttMs = 400;
    r.RecoveredRttMs = 200;
    SaveSettings(Ini(), saved, Keys());
    EXPECT_TRUE(ReadFileBytes(Ini()).ends_with(
        "[Reachability]\r\nEnabled=1\r\nMethod=http\r\nTargets=127.0.0.1:8443, [::1]\r\n"
        "HttpUrl=http://127.0.0.1:8080/generate_204\r\nHttpResponse=\r\nReliability=1\r\n"
        "IntervalSeconds=30\r\nTimeoutMs=1500\r\nDownRounds=5\r\nUpRounds=2\r\nQualityMinutes=10\r\n"
        "DegradedLossPercent=10\r\nRecoveredLossPercent=3\r\nDegradedRttMs=400\r\nRecoveredRttMs=200\r\n"))
        << ReadFileBytes(Ini());
    EXPECT_EQ(ReadFeatureSettings(Ini()), saved.Feats);
}

// A daily reconnect time that is no time of day does nothing: that is said when the settings
// are read, and the text stays in the file as the user wrote it, to be mended there.
TEST_F(FeatureSettingsTest, UnreadableDailyAtIsSaidAndKept) {
    const struct {
        std::string Value; // CP932
        bool Said;
    } cases[] = {{"25:00", true}, {Utf8ToCp932("4時"), true}, {"", false}, {"04:30", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const std::string file = "[Watchdog]\r\nDailyAt=" + c.Value + "\r\n";
        WriteFileBytes(Ini(), file);
        TFakeTarget loaded;
        loaded.KeepsFeatures = true;
        LoadSettings(Ini(), loaded, Keys());
        if (c.Said) {
            EXPECT_EQ(loaded.Messages,
                      QStringList{
                          QStringLiteral("定時再接続の時刻「%1」を読めないため、定時再接続はしません。"
                                         "設定ファイルの [Watchdog] DailyAt を HH:MM の形で書いてください。")
                              .arg(QString::fromStdString(Cp932ToUtf8(c.Value)))});
            EXPECT_EQ(loaded.Feats.WatchdogDailyAt, QString());
        } else {
            EXPECT_EQ(loaded.Messages, QStringList());
        }
        SaveSettings(Ini(), loaded, Keys());
        EXPECT_TRUE(ReadFileBytes(Ini()).find("[Watchdog]\r\nDailyAt=" + c.Value + "\r\n") !=
                    std::string::npos)
            << ReadFileBytes(Ini());
    }
}

// Built where its memory held anything, a struct is the same: a field that no key of the table
// went to would keep what was there.
template <class T> T BuiltOver(unsigned char fill) {
    alignas(T) unsigned char memory[sizeof(T)];
    std::memset(memory, fill, sizeof memory);
    T* built = new (memory) T;
    T copy = *built;
    built->~T();
    return copy;
}

TEST(SettingsStructs, EveryFieldStartsAtItsKeysDefault) {
    EXPECT_EQ(BuiltOver<TFeatureSettings>(0x00), BuiltOver<TFeatureSettings>(0xA5));
    EXPECT_EQ(BuiltOver<TExportSettings>(0x00), BuiltOver<TExportSettings>(0xA5));
}

struct TRangeCase {
    const char* Section;
    const char* Line;
    std::function<void(TFeatureSettings&)> Expect; // changes the defaults into what is read
};

void PrintTo(const TRangeCase& c, std::ostream* out) {
    *out << "[" << c.Section << "] " << c.Line;
}

class FeatureRangeTest : public FeatureSettingsTest, public ::testing::WithParamInterface<TRangeCase> {};

TEST_P(FeatureRangeTest, ValuesAreHeldWithinTheirRanges) {
    const TRangeCase& c = GetParam();
    WriteFileBytes(Ini(), std::string("[") + c.Section + "]\r\n" + c.Line + "\r\n");
    TFeatureSettings expected;
    c.Expect(expected);
    TFakeTarget loaded;
    LoadSettings(Ini(), loaded, Keys());
    EXPECT_EQ(loaded.Feats, expected);
    EXPECT_EQ(ReadFeatureSettings(Ini()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FeatureRangeTest,
    ::testing::Values(
        TRangeCase{"Settings", "NotifyAfterChecks=0", [](auto& f) { f.NotifyAfterChecks = 1; }},
        TRangeCase{"Settings", "NotifyAfterChecks=101", [](auto& f) { f.NotifyAfterChecks = 100; }},
        TRangeCase{"Settings", "NotifyAfterChecks=abc", [](auto&) {}},
        TRangeCase{"Settings", "NotifyAddressChange=2", [](auto& f) { f.NotifyAddressChange = true; }},
        TRangeCase{"History", "KeepDays=0", [](auto& f) { f.HistoryKeepDays = 1; }},
        TRangeCase{"History", "KeepDays=99999", [](auto& f) { f.HistoryKeepDays = 3650; }},
        TRangeCase{"History", "MergeSeconds=-5", [](auto& f) { f.HistoryMergeSeconds = 0; }},
        TRangeCase{"History", "MergeSeconds=90000", [](auto& f) { f.HistoryMergeSeconds = 86400; }},
        TRangeCase{"Watchdog", "DownSeconds=2", [](auto& f) { f.WatchdogDownSeconds = 5; }},
        TRangeCase{"Watchdog", "DownSeconds=0x7FFFFFFF", [](auto& f) { f.WatchdogDownSeconds = 86400; }},
        TRangeCase{"Watchdog", "MaxPerHour=0", [](auto& f) { f.WatchdogMaxPerHour = 1; }},
        TRangeCase{"Watchdog", "MaxPerHour=61", [](auto& f) { f.WatchdogMaxPerHour = 60; }},
        TRangeCase{"Watchdog", "DailyAt=23:59", [](auto& f) { f.WatchdogDailyAt = QStringLiteral("23:59"); }},
        TRangeCase{"Watchdog", "DailyAt= 07:05 ",
                   [](auto& f) { f.WatchdogDailyAt = QStringLiteral("07:05"); }},
        TRangeCase{"Watchdog", "DailyAt=24:00", [](auto&) {}},
        TRangeCase{"Watchdog", "DailyAt=4:30", [](auto&) {}},
        TRangeCase{"Watchdog", "DailyAt=07:60", [](auto&) {}},
        TRangeCase{"Watchdog", "DailyAt=07:05x", [](auto&) {}},
        TRangeCase{"Hooks", "OnChange=notify-send 'line changed'",
                   [](auto& f) { f.HookOnChange = QStringLiteral("notify-send 'line changed'"); }},
        TRangeCase{"Reachability", "IntervalSeconds=1", [](auto& f) { f.Reachability.IntervalSeconds = 5; }},
        TRangeCase{"Reachability", "TimeoutMs=10", [](auto& f) { f.Reachability.TimeoutMs = 100; }},
        TRangeCase{"Reachability", "TimeoutMs=99999", [](auto& f) { f.Reachability.TimeoutMs = 30000; }},
        TRangeCase{"Reachability", "Reliability=0", [](auto& f) { f.Reachability.Reliability = 1; }},
        TRangeCase{"Reachability", "Reliability=17", [](auto& f) { f.Reachability.Reliability = 16; }},
        TRangeCase{"Reachability", "DownRounds=0", [](auto& f) { f.Reachability.DownRounds = 1; }},
        TRangeCase{"Reachability", "QualityMinutes=61", [](auto& f) { f.Reachability.QualityMinutes = 60; }},
        TRangeCase{"Reachability", "DegradedLossPercent=0",
                   [](auto& f) { f.Reachability.DegradedLossPercent = 1; }},
        TRangeCase{"Reachability", "RecoveredRttMs=0", [](auto& f) { f.Reachability.RecoveredRttMs = 1; }},
        TRangeCase{"Reachability", "Method=ICMP",
                   [](auto& f) { f.Reachability.Method = QStringLiteral("ICMP"); }}));

} // namespace
} // namespace tolvane

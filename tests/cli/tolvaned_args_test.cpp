#include "app/tolvaned_options.h"

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

TEST(TolvanedArguments, SettingsHelpVersionAndWrongUsage) {
    const struct {
        QStringList Args;
        bool Help;
        bool Version;
        const char* Settings;
        const char* Error;
    } cases[] = {
        {{}, false, false, "", ""},
        {{"--settings", "a.ini"}, false, false, "a.ini", ""},
        {{"--settings=b.ini"}, false, false, "b.ini", ""},
        {{"--settings", "--help"}, false, false, "--help", ""},
        {{"--settings", "a.ini", "-h"}, true, false, "a.ini", ""},
        {{"--version", "--bogus"}, false, true, "", ""},
        {{"--settings"}, false, false, "", "--settings needs a file"},
        {{"--settings="}, false, false, "", "--settings needs a file"},
        {{"--settings", ""}, false, false, "", "--settings needs a file"},
        {{"--settings=a.ini", "--settings", "b.ini"}, false, false, "a.ini", "--settings given twice"},
        {{"--settings", "a.ini", "--settings="}, false, false, "a.ini", "--settings given twice"},
        {{"--settings", "a.ini", "--settings"}, false, false, "a.ini", "--settings needs a file"},
        {{"--version=2"}, false, false, "", "unknown option '--version=2'"},
        {{"--bogus=1"}, false, false, "", "unknown option '--bogus=1'"},
        {{"a.ini"}, false, false, "", "unexpected argument 'a.ini'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TTolvanedArgs args = ParseTolvanedArguments(c.Args);
        EXPECT_EQ(args.Help, c.Help);
        EXPECT_EQ(args.Version, c.Version);
        EXPECT_EQ(args.SettingsFile, QString::fromUtf8(c.Settings));
        EXPECT_EQ(args.Error, QString::fromUtf8(c.Error));
    }
}

} // namespace
} // namespace tolvane::test

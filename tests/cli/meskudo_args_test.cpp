#include "sim/sim_process.h"

#include "app/meskudo_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

TEST(MeskudoArguments, HelpVersionQtsOwnAndWrongUsage) {
    const struct {
        QStringList Args;
        bool Help;
        bool Version;
        const char* Error;
    } cases[] = {
        {{}, false, false, ""},
        {{"--help"}, true, false, ""},
        {{"-h"}, true, false, ""},
        {{"--version"}, false, true, ""},
        {{"-platform", "offscreen", "--version"}, false, true, ""},
        {{"-session", "1234abcd", "-style=fusion", "--display", ":3", "-reverse"}, false, false, ""},
        {{"--bogus"}, false, false, "unknown option '--bogus'"},
        {{"-x"}, false, false, "unknown option '-x'"},
        {{"status"}, false, false, "unexpected argument 'status'"},
        {{"-platform"}, false, false, "-platform needs a value"},
        {{"--bogus", "--help"}, false, false, "unknown option '--bogus'"},
        {{"--platform"}, false, false, "--platform needs a value"},
        {{"-style", "fusion", "--style=fusion", "-qmljsdebugger=port:1234", "--sync"}, false, false, ""},
        {{"-qmljsdebugger"}, false, false, "unknown option '-qmljsdebugger'"},
        {{"-platform=xcb"}, false, false, "unknown option '-platform=xcb'"},
        {{"-reverse=1"}, false, false, "unknown option '-reverse=1'"},
        {{"--help=1"}, false, false, "unknown option '--help=1'"},
        {{"-=x"}, false, false, "unknown option '-=x'"},
        {{"-session", "--version"}, false, false, ""}, // the next word is the session's, whatever it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TMeskudoArgs args = ParseMeskudoArguments(c.Args);
        EXPECT_EQ(args.Help, c.Help);
        EXPECT_EQ(args.Version, c.Version);
        EXPECT_EQ(args.Error, QString::fromUtf8(c.Error));
    }
}

// The program itself: --help, --version and a wrong option end before the application exists.
// Its display is one that cannot open, so a program that started anyway would end otherwise;
// and it runs from a folder of its own, which gains no settings, lock or history file.
TEST(MeskudoArguments, HelpVersionAndWrongUsageStartNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("meskudo"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_BINARY_DIR "/bin/meskudo"), program));
    const struct {
        QStringList Args;
        int Exit;
        const char* Out;
        const char* Err;
    } cases[] = {
        {{"--help"}, 0, "Usage: meskudo", ""},
        {{"--version"}, 0, "meskudo ", ""},
        {{"--bogus"}, 64, "", "meskudo: unknown option '--bogus'\nSee 'meskudo --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        environment.remove(QStringLiteral("DISPLAY"));
        const TRunResult run = RunProgram(program, c.Args, {}, dir.path(), environment);
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, c.Exit);
        EXPECT_TRUE(run.Out.startsWith(c.Out)) << run.Out.toStdString();
        EXPECT_EQ(run.Err, QByteArray(c.Err));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("meskudo")});
    }
}

} // namespace
} // namespace tolvane::test

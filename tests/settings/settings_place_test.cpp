#include "settings/settings.h"
#include "settings/settings_place.h"

#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::WriteFileBytes;

class SettingsPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("own")));
        ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("usr/bin")));
        ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("usr/share/tolvane")));
        ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("etc")));
        ASSERT_TRUE(QFile::link(Path("usr/bin"), Path("bin")));
    }
    QString Path(const char* name) const { return Temp.filePath(QString::fromUtf8(name)); }
    QString Config() const { return Path("config/tolvane"); }
    TSettingsPlace Place() const { return {Path("usr/bin"), Config(), ::geteuid()}; }

    QTemporaryDir Temp;
};

TEST_F(SettingsPlaceTest, BesideTheProgramOnlyInAFolderOfTheUsersOwn) {
    const TSettingsPlace someoneElse{Path("usr/bin"), Config(), ::geteuid() + 1};
    const TSettingsPlace noConfig{Path("usr/bin"), QString(), ::geteuid() + 1};
    const struct {
        const char* Program;
        TSettingsPlace Place;
        const char* SettingsFileThere; // written first, when given
        const char* Expected;          // relative to the temporary folder
    } cases[] = {
        {"own/meskudo", Place(), nullptr, "own/meskudo.ini"},
        {"own/tolvaned", Place(), nullptr, "own/tolvaned.ini"},
        // The package's program folder is the user's when the user is root: still not there.
        {"usr/bin/meskudo", Place(), nullptr, "config/tolvane/meskudo.ini"},
        {"bin/meskudo", Place(), nullptr, "config/tolvane/meskudo.ini"}, // /bin -> usr/bin
        {"usr/bin/meskudo", Place(), "usr/bin/meskudo.ini", "config/tolvane/meskudo.ini"},
        {"own/meskudo", someoneElse, nullptr, "config/tolvane/meskudo.ini"},
        // A file set up beside the program, writable, is used in place.
        {"own/meskudo", someoneElse, "own/meskudo.ini", "own/meskudo.ini"},
        {"missing/meskudo", Place(), nullptr, "config/tolvane/meskudo.ini"},
        // Nowhere else to go (no HOME): beside it, as ever.
        {"own/meskudo", noConfig, nullptr, "own/meskudo.ini"},
    };
    for (const auto& c : cases) {
        if (c.SettingsFileThere)
            WriteFileBytes(Path(c.SettingsFileThere), "[Settings]\n");
        EXPECT_EQ(SettingsFilePathFor(Path(c.Program), c.Place), Path(c.Expected)) << c.Program;
        if (c.SettingsFileThere)
            QFile::remove(Path(c.SettingsFileThere));
    }
}

TEST_F(SettingsPlaceTest, AFolderTheUserCannotWriteIsNotTheirsToUse) {
    // Modes bind root nowhere: the user is nobody there, with a folder of nobody's own.
    ASSERT_EQ(::chmod(QFile::encodeName(Temp.path()).constData(), 0755), 0);
    const QString folder = Path("own");
    const QString file = Path("own/meskudo.ini");
    WriteFileBytes(file, "[Settings]\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const uid_t user = ::geteuid() == 0 ? testing::kNobody : ::geteuid();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, user), 0);
    }
    const TSettingsPlace place{QString(), Config(), user};
    const auto chosen =
        testing::Unprivileged([&] { return SettingsFilePathFor(Path("own/meskudo"), place).toStdString(); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, Path("config/tolvane/meskudo.ini").toStdString());
}

TEST_F(SettingsPlaceTest, TheSystemsProgramFolderSendsThemToTheUsersConfigFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Path("xdg").toUtf8());
    EXPECT_EQ(SettingsFilePathFor(QStringLiteral("/usr/bin/meskudo")), Path("xdg/tolvane/meskudo.ini"));
    EXPECT_EQ(SettingsFilePathFor(QStringLiteral("/usr/bin/tolvaned")), Path("xdg/tolvane/tolvaned.ini"));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(SettingsPlaceTest, TheSettingsFolderIsMadeForTheUserAlone) {
    const QString settings = Path("config/tolvane/meskudo.ini");
    ASSERT_TRUE(MakeSettingsFolder(settings));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Config()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(MakeSettingsFolder(settings)); // there already
    EXPECT_TRUE(MakeSettingsFolder(Path("own/meskudo.ini")));
    WriteFileBytes(Path("plain"), "x");
    EXPECT_FALSE(MakeSettingsFolder(Path("plain/meskudo.ini")));
}

TEST_F(SettingsPlaceTest, TheHistoryFileTheSettingsName) {
    const QString ini = Path("etc/tolvaned.ini");
    const struct {
        const char* Text; // the file's text
        QString Expected;
    } cases[] = {
        {"[Settings]\nIP=127.0.0.1\n", QString()},
        {"[History]\nFile=\n", QString()},
        {"[History]\nFile=  \n", QString()},
        {"[History]\nFile=/var/lib/tolvane/tolvaned.history.sqlite\n",
         QStringLiteral("/var/lib/tolvane/tolvaned.history.sqlite")},
        {"[history]\nfile= state/line.sqlite \n", Path("etc/state/line.sqlite")},
        {"[History]\nFile=../var/h.sqlite\n", Path("var/h.sqlite")},
    };
    for (const auto& c : cases) {
        WriteFileBytes(ini, c.Text);
        EXPECT_EQ(ReadHistoryFileSetting(ini), c.Expected) << c.Text;
    }
    EXPECT_EQ(ReadHistoryFileSetting(Path("etc/missing.ini")), QString());
}

TEST_F(SettingsPlaceTest, TheHelpBesideTheProgramOrInThePackagesDataFolder) {
    EXPECT_EQ(HelpDocumentFor(Path("usr/bin/meskudo")), Path("usr/bin/meskudo.html")); // neither: beside
    WriteFileBytes(Path("usr/share/tolvane/meskudo.html"), "<html>");
    EXPECT_EQ(HelpDocumentFor(Path("usr/bin/meskudo")), Path("usr/share/tolvane/meskudo.html"));
    WriteFileBytes(Path("usr/bin/meskudo.html"), "<html>");
    EXPECT_EQ(HelpDocumentFor(Path("usr/bin/meskudo")), Path("usr/bin/meskudo.html"));
}

} // namespace
} // namespace tolvane

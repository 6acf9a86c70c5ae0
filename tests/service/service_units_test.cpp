// The systemd units, the settings file shipped for the system service and the programs agree
// on where things are, and systemd takes the units.
#include "service/password_source.h"
#include "settings/settings_place.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

QString Source(const QString& path) {
    return QStringLiteral(TOLVANE_SOURCE_DIR "/") + path;
}

QString ReadText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Every value of the key in the unit's text, in order.
QStringList Values(const QString& unit, const QString& key) {
    QStringList values;
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(unit); it.hasNext();)
        values << it.next().captured(1).trimmed();
    return values;
}

const QString kSystemUnit = QStringLiteral("data/systemd/system/tolvaned.service");
const QString kUserUnit = QStringLiteral("data/systemd/user/tolvaned.service");

TEST(ServiceUnits, TheSystemUnitTheShippedSettingsAndTheServiceAgree) {
    const QString unit = ReadText(Source(kSystemUnit));
    const QStringList configuration = Values(unit, QStringLiteral("ConfigurationDirectory"));
    const QStringList state = Values(unit, QStringLiteral("StateDirectory"));
    ASSERT_EQ(configuration.size(), 1);
    ASSERT_EQ(state.size(), 1);
    const QString settings = QStringLiteral("/etc/%1/tolvaned.ini").arg(configuration[0]);
    EXPECT_EQ(Values(unit, QStringLiteral("ExecStart")),
              QStringList{QStringLiteral("/usr/bin/tolvaned --settings ") + settings});

    // The settings lie where the service may not write: they send the history to its state.
    const QString history = ReadHistoryFileSetting(Source(QStringLiteral("data/tolvaned.ini")));
    EXPECT_TRUE(history.startsWith(QStringLiteral("/var/lib/%1/").arg(state[0]))) << history.toStdString();

    // The credential the unit loads is the one the service reads.
    const QStringList credentials = Values(unit, QStringLiteral("LoadCredential"));
    ASSERT_EQ(credentials.size(), 1);
    EXPECT_TRUE(credentials[0].startsWith(QLatin1String(kRouterPasswordCredential) + u':'))
        << credentials[0].toStdString();
    EXPECT_EQ(Values(unit, QStringLiteral("Type")), QStringList{QStringLiteral("notify")});
}

TEST(ServiceUnits, TheUserUnitUsesTheSettingsTheProgramWouldFind) {
    // %E is $XDG_CONFIG_HOME (or ~/.config) in the user's service manager.
    const QString unit = ReadText(Source(kUserUnit));
    const QStringList exec = Values(unit, QStringLiteral("ExecStart"));
    ASSERT_EQ(exec.size(), 1);
    const QString prefix = QStringLiteral("/usr/bin/tolvaned --settings %E/");
    ASSERT_TRUE(exec[0].startsWith(prefix)) << exec[0].toStdString();
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(config.filePath(exec[0].mid(prefix.size())),
              SettingsFilePathFor(QStringLiteral("/usr/bin/tolvaned")));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// systemd-analyze on copies whose ExecStart names a program that is there.
TEST(ServiceUnits, SystemdTakesThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        QString Unit;
        QStringList Arguments;
    } units[] = {
        {kSystemUnit, {QStringLiteral("verify"), QStringLiteral("--man=no")}},
        {kUserUnit, {QStringLiteral("verify"), QStringLiteral("--user"), QStringLiteral("--man=no")}},
        // The sandbox leaves it what it needs, and little else (exposure 2.0 and below, in tenths).
        {kSystemUnit,
         {QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--threshold=20")}},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(u.Unit.toStdString() + " " + u.Arguments.join(u' ').toStdString());
        QString text = ReadText(Source(u.Unit));
        text.replace(QStringLiteral("ExecStart=/usr/bin/tolvaned"), QStringLiteral("ExecStart=/bin/true"));
        const QString copy = dir.filePath(QStringLiteral("tolvaned.service"));
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QProcess analyze;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        analyze.setProcessEnvironment(environment);
        analyze.setWorkingDirectory(dir.path());
        analyze.start(QStringLiteral("systemd-analyze"),
                      u.Arguments + QStringList{QStringLiteral("./tolvaned.service")});
        ASSERT_TRUE(analyze.waitForFinished(60000));
        EXPECT_EQ(analyze.exitCode(), 0)
            << analyze.readAllStandardError().toStdString() << analyze.readAllStandardOutput().toStdString();
    }
}

} // namespace
} // namespace tolvane

#include "sim/sim_process.h"

#include "history/history_store.h"
#include "settings/data_protection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

const QByteArray kPassword = "Pw-7q!x";

// tolvanectl against the simulator, password through standard input.
TRunResult Ctl(const TSimProcess& sim, QStringList arguments, const QByteArray& password = kPassword) {
    return RunProgram(CtlPath(), QStringList{"--address", sim.Address(), "--password-stdin"} + arguments,
                      password + "\n");
}

QJsonObject JsonOf(const TRunResult& run) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.Out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    return doc.object();
}

void ExpectNoPassword(const TRunResult& run, const QByteArray& password = kPassword) {
    EXPECT_FALSE(run.Out.contains(password)) << run.Out.toStdString();
    EXPECT_FALSE(run.Err.contains(password)) << run.Err.toStdString();
}

class CtlAgainstSim : public ::testing::Test {
protected:
    void StartSim(QStringList options) {
        QString error;
        ASSERT_TRUE(Sim.Start(QStringList{"--password", QString::fromUtf8(kPassword)} + options, &error))
            << error.toStdString();
    }
    TSimProcess Sim;
};

TEST_F(CtlAgainstSim, StatusJsonForEveryState) {
    StartSim({});
    const struct {
        int Index;
        int Category;
        const char* Name;
        const char* Human;
    } cases[] = {
        {1, 0, "未設定", "未設定 (not set up)\n"},
        {2, 1, "ダイヤル中", "ダイヤル中 (dialling)\n"},
        {3, 1, "認証中", "認証中 (authenticating)\n"},
        {4, 2, "通信中", "通信中 (line up)\n"},
        {5, 1, "切断処理中", "切断処理中 (disconnecting)\n"},
        {6, 0, "未通信", "未通信 (line down)\n"},
        {7, 0, "課金制限のため接続不可", "課金制限のため接続不可 (cannot connect: charge limit reached)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        ASSERT_TRUE(SetSimState(Sim.Port, c.Index));
        const TRunResult run = Ctl(Sim, {"--json", "status"});
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QJsonObject json = JsonOf(run);
        EXPECT_EQ(json["outcome"].toString(), "success");
        EXPECT_EQ(json["index"].toInt(), c.Index);
        EXPECT_EQ(json["category"].toInt(), c.Category);
        EXPECT_EQ(json["state"].toString(), QString::fromUtf8(c.Name));
        const TRunResult human = Ctl(Sim, {"status"});
        EXPECT_EQ(human.ExitCode, 0);
        EXPECT_EQ(human.Out, QByteArray(c.Human));
    }
}

TEST_F(CtlAgainstSim, ConnectWalksUpAndDisconnectWalksDown) {
    StartSim({"--step-seconds", "0.2"});
    // Polls the state through tolvanectl until `want`; every state seen must be one of `path`.
    const auto walkTo = [this](const QString& want, const QStringList& path) {
        const QDeadlineTimer deadline(kRunBoundMs);
        while (!deadline.hasExpired()) {
            const TRunResult run = Ctl(Sim, {"--json", "status"});
            EXPECT_EQ(run.ExitCode, 0);
            const QString state = JsonOf(run)["state"].toString();
            EXPECT_TRUE(path.contains(state)) << state.toStdString();
            if (state == want)
                return true;
            QThread::msleep(50);
        }
        return false;
    };

    TRunResult run = Ctl(Sim, {"--json", "connect"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(JsonOf(run)["outcome"].toString(), "success");
    EXPECT_TRUE(walkTo("通信中", {"ダイヤル中", "認証中", "通信中"}));

    run = Ctl(Sim, {"disconnect"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "disconnect: the router accepted the request\n");
    EXPECT_TRUE(walkTo("未通信", {"切断処理中", "未通信"}));
}

TEST_F(CtlAgainstSim, WrongPasswordIsAFailure) {
    StartSim({});
    for (const char* command : {"status", "connect", "disconnect"}) {
        const TRunResult run = Ctl(Sim, {"--json", command}, "not-the-password");
        EXPECT_EQ(run.ExitCode, 1) << command;
        EXPECT_EQ(JsonOf(run)["outcome"].toString(), "failure");
        ExpectNoPassword(run, "not-the-password");
    }
    EXPECT_EQ(SimState(Sim.Port), 6); // refused requests changed nothing
    // No password at all sends no credentials: the router refuses that as well.
    EXPECT_EQ(RunProgram(CtlPath(), {"--address", Sim.Address(), "status"}).ExitCode, 1);
}

TEST_F(CtlAgainstSim, RouterReplyShapesReachTheOutcome) {
    StartSim({"--close-without-reply"});
    // A router that closes without a byte: status 0, an empty page, no known state.
    const TRunResult run = Ctl(Sim, {"--json", "status"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(JsonOf(run)["index"].toInt(), -1);
    Sim.Stop();

    TSimProcess failing;
    ASSERT_TRUE(failing.Start({"--status", "500", "--password", QString::fromUtf8(kPassword)}));
    EXPECT_EQ(Ctl(failing, {"connect"}).ExitCode, 1);
}

TEST(CtlErrors, RefusedPortIsAnError) {
    const QString address = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    const TRunResult json = RunProgram(
        CtlPath(), {"--address", address, "--password-stdin", "--json", "status"}, kPassword + "\n");
    EXPECT_EQ(json.ExitCode, 2);
    const QJsonObject object = JsonOf(json);
    EXPECT_EQ(object["outcome"].toString(), "error");
    EXPECT_FALSE(object["message"].toString().isEmpty());
    ExpectNoPassword(json);

    const TRunResult human =
        RunProgram(CtlPath(), {"--address", address, "--password-stdin", "connect"}, kPassword + "\n");
    EXPECT_EQ(human.ExitCode, 2);
    EXPECT_TRUE(human.Err.startsWith("tolvanectl: connect: ")) << human.Err.toStdString();
    ExpectNoPassword(human);
}

// A usage error is the one error and where the usage is, not the whole usage.
TEST(CtlErrors, UsageErrorsSayTheOneError) {
    const struct {
        QStringList Args;
        const char* Error;
    } cases[] = {
        {{}, "no command given"},
        {{"reboot"}, "unknown command 'reboot'"},
        {{"--bogus", "status"}, "unknown option '--bogus'"},
        {{"status", "status"}, "only one command may be given"},
        {{"--password", "Pw-7q!x", "status"}, "a password is not taken from the command line"},
        {{"--settings", "/nonexistent/tolvane.ini", "status"}, "settings file /nonexistent/tolvane.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRunResult run = RunProgram(CtlPath(), c.Args);
        EXPECT_EQ(run.ExitCode, 64);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.startsWith(QByteArray("tolvanectl: ") + c.Error)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.endsWith("\nSee 'tolvanectl --help'.\n")) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 2) << run.Err.toStdString();
        ExpectNoPassword(run);
    }
    const TRunResult help = RunProgram(CtlPath(), {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.contains("--password-stdin"));
}

class CtlSettings : public CtlAgainstSim {
protected:
    QString WriteIni(const QString& path, const QString& user, const QString& ip,
                     const QByteArray& password) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\r\nTop=100\r\nUserID=" + user.toUtf8() + "\r\nPassword=" + password +
                   "\r\nIP=" + ip.toUtf8() + "\r\nTimer=100\r\n");
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(CtlSettings, FileGivesDefaultsAndOptionsOverrideThem) {
    ASSERT_TRUE(Dir.isValid());
    QString error;
    ASSERT_TRUE(Sim.Start({"--user", "admin", "--password", "plain-value", "--state", "4"}, &error));
    const QString ini = WriteIni(Dir.filePath("router.ini"), "admin", Sim.Address(), "plain-value");

    TRunResult run = RunProgram(CtlPath(), {"--settings", ini, "--json", "status"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(JsonOf(run)["index"].toInt(), 4);
    ExpectNoPassword(run, "plain-value");

    // Each option wins over its key.
    EXPECT_EQ(RunProgram(CtlPath(), {"--settings", ini, "--user", "root", "status"}).ExitCode, 1);
    EXPECT_EQ(RunProgram(CtlPath(), {"--settings", ini, "--password-stdin", "status"}, "other\n").ExitCode,
              1);
    run = RunProgram(CtlPath(), {"--settings", ini, "--address",
                                 QStringLiteral("127.0.0.1:%1").arg(FreePort()), "status"});
    EXPECT_EQ(run.ExitCode, 2);
    ExpectNoPassword(run, "plain-value");

    // An address only in the options, the rest from the file.
    const QString noIp = WriteIni(Dir.filePath("no-ip.ini"), "admin", "127.0.0.1:1", "plain-value");
    EXPECT_EQ(RunProgram(CtlPath(), {"--settings", noIp, "--address", Sim.Address(), "status"}).ExitCode, 0);
}

// A stored password whose key file is refused is not replaced by none at all: nothing goes out,
// and the message names the key file and how to mend it.
TEST_F(CtlSettings, RefusedKeyFileSendsNothing) {
    ASSERT_TRUE(Dir.isValid());
    StartSim({});
    const QString config = Dir.filePath("config");
    const QString keyFile = config + "/tolvane/password.key";
    const auto stored = TDataProtection(config + "/tolvane").Protect(QString::fromUtf8(kPassword));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString ini =
        WriteIni(Dir.filePath("router.ini"), "root", Sim.Address(), QByteArray::fromStdString(*stored));
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    for (const char* command : {"connect", "status", "watch"}) {
        SCOPED_TRACE(command);
        const TRunResult run = RunProgram(CtlPath(), {"--settings", ini, command});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains("the key file " + keyFile.toUtf8() + " can be read by group or others"))
            << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("chmod 600 " + keyFile.toUtf8())) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("Nothing was sent")) << run.Err.toStdString();
    }
    const TRunResult json = RunProgram(CtlPath(), {"--settings", ini, "--json", "status"});
    EXPECT_EQ(json.ExitCode, 2);
    EXPECT_EQ(JsonOf(json)["outcome"].toString(), "error");
    EXPECT_TRUE(JsonOf(json)["message"].toString().contains(keyFile)) << json.Out.toStdString();
    EXPECT_EQ(SimState(Sim.Port), 6); // the connect never reached the router
    // A password on standard input stands in for the stored one.
    EXPECT_EQ(
        RunProgram(CtlPath(), {"--settings", ini, "--password-stdin", "connect"}, kPassword + "\n").ExitCode,
        0);
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

// A disconnect the router took is written into the history beside the settings, so that the
// time until the next connect is the user's own; only when meskudo keeps one there and watches
// that router, and only what the router took.
TEST_F(CtlSettings, ACommandTheRouterTookIsWrittenIntoTheHistory) {
    ASSERT_TRUE(Dir.isValid());
    QString error;
    ASSERT_TRUE(Sim.Start({"--user", "admin", "--password", "plain-value", "--state", "4"}, &error));
    const QString ini = WriteIni(Dir.filePath("meskudo.ini"), "admin", Sim.Address(), "plain-value");
    const std::string history = HistoryPathFor(ini.toStdString());
    const auto commands = [&history] {
        THistoryStore reader;
        reader.Open(history, THistoryStore::TMode::ReadOnly);
        std::vector<int> details;
        for (const THistoryEvent& event : reader.LoadSince(-1))
            if (event.Kind == THistoryKind::Command)
                details.push_back(event.Detail);
        return details;
    };
    // No history kept there: none is made.
    EXPECT_EQ(RunProgram(CtlPath(), {"--settings", ini, "disconnect"}).ExitCode, 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(history)));
    {
        THistoryStore store;
        store.Open(history, THistoryStore::TMode::ReadWrite);
        THistoryEvent start;
        start.Kind = THistoryKind::Start;
        store.Append(start);
    }
    TRunResult run = RunProgram(CtlPath(), {"--settings", ini, "disconnect"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    run = RunProgram(CtlPath(), {"--settings", ini, "connect"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Refused by the router, or sent to another router: not written.
    EXPECT_EQ(
        RunProgram(CtlPath(), {"--settings", ini, "--password-stdin", "disconnect"}, "wrong\n").ExitCode, 1);
    TSimProcess other;
    ASSERT_TRUE(other.Start({"--user", "admin", "--password", "plain-value"}, &error));
    EXPECT_EQ(RunProgram(CtlPath(), {"--settings", ini, "--address", other.Address(), "disconnect"}).ExitCode,
              0);
    EXPECT_EQ(commands(), (std::vector<int>{kCommandDisconnect + kCommandByCommandLine,
                                            kCommandConnect + kCommandByCommandLine}));
}

TEST_F(CtlSettings, ReadsMeskudoIniBesideTheProgram) {
    ASSERT_TRUE(Dir.isValid());
    QString error;
    ASSERT_TRUE(Sim.Start({"--user", "admin", "--password", "plain-value", "--state", "2"}, &error));
    // A copy of the program in a folder of its own, with its settings beside it.
    const QString program = Dir.filePath("tolvanectl");
    ASSERT_TRUE(QFile::copy(CtlPath(), program));
    WriteIni(Dir.filePath("meskudo.ini"), "admin", Sim.Address(), "plain-value");
    const TRunResult run = RunProgram(program, {"--json", "status"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(JsonOf(run)["index"].toInt(), 2);
}

// tolvanectl as users meet it: started in a folder of their choosing and, when the tests run as
// root (who may write and read anything), as the user nobody, for whom the modes count.
class CtlAsUser : public CtlAgainstSim {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QFile::setPermissions(Dir.path(), kOpen));
        // A copy that nobody may run, wherever the build tree lies.
        Program = Dir.filePath("tolvanectl");
        ASSERT_TRUE(QFile::copy(CtlPath(), Program));
    }
    // A folder of the tests' with these permissions.
    QString Folder(const QString& name, QFileDevice::Permissions permissions) {
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return path;
    }
    TRunResult Run(const QString& folder, QStringList arguments, const QByteArray& input = {}) {
        QString program = Program;
        if (::geteuid() == 0) {
            arguments =
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + arguments;
            program = QStringLiteral("setpriv");
        }
        return RunProgram(program, arguments, input, folder);
    }
    TRunResult RunWithSim(const QString& folder, QStringList arguments,
                          const QByteArray& password = kPassword) {
        return Run(folder, QStringList{"--address", Sim.Address(), "--password-stdin"} + arguments,
                   password + "\n");
    }

    static constexpr QFileDevice::Permissions kOpen =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    static constexpr QFileDevice::Permissions kReadOnly =
        kOpen & ~QFileDevice::Permissions(QFileDevice::WriteOwner);
    QTemporaryDir Dir;
    QString Program;
};

// A service in "/", a script in a read-only folder, cron in the home folder: the outcome is the
// router's answer, and no file is left behind anywhere.
TEST_F(CtlAsUser, AnyCurrentFolderGivesTheRoutersAnswerAndKeepsNoFile) {
    StartSim({});
    const QString readOnly = Folder("read-only", kReadOnly);
    const QString writable = Folder("home", kOpen | QFileDevice::WriteOther);
    for (const QString& folder : {QStringLiteral("/"), readOnly, writable}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(SetSimState(Sim.Port, 6));
        TRunResult run = RunWithSim(folder, {"connect"});
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Out, "connect: the router accepted the request\n");
        EXPECT_NE(SimState(Sim.Port), 6); // the router acted
        run = RunWithSim(folder, {"--json", "status"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(JsonOf(run)["outcome"].toString(), "success");
    }
    EXPECT_EQ(QDir(readOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(writable).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST_F(CtlAsUser, SettingsFileThatCannotBeReadIsAnError) {
    const QString ini = Dir.filePath("meskudo-copy.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nIP=127.0.0.1:1\r\n");
    file.close();
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::WriteOwner));
    const TRunResult run = Run(Dir.path(), {"--settings", ini, "--json", "status"});
    EXPECT_EQ(run.ExitCode, 64) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("settings file " + ini.toUtf8() + " cannot be read"))
        << run.Err.toStdString();
}

// The password line is read with a bound, and only a password that goes out as given is sent.
TEST_F(CtlAsUser, PasswordFromStandardInputIsBoundedAndSentAsGiven) {
    StartSim({});
    const struct {
        QByteArray Input;
        const char* Message;
    } refused[] = {
        {QByteArray(10 * 1024 * 1024, 'x'), "longer than 4096 bytes"},
        {QByteArray("Pw-7q!x\0tail\n", 13), "holds a NUL byte"},
        {"Pw-7q!x\xFF\n", "is not UTF-8 text"},
        {"Pw-7q!x\xF0\x9F\x98\x80\n", "cannot hold"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Message);
        const TRunResult run =
            Run(Dir.path(), {"--address", Sim.Address(), "--password-stdin", "connect"}, c.Input);
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 64);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.left(300).toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
    EXPECT_EQ(SimState(Sim.Port), 6); // nothing was sent
    // The longest line taken, with a CR LF after it.
    const TRunResult longest = Run(Dir.path(), {"--address", Sim.Address(), "--password-stdin", "status"},
                                   QByteArray(4096, 'p') + "\r\n");
    EXPECT_EQ(longest.ExitCode, 1) << longest.Err.toStdString(); // sent, and refused by the router
}

TEST_F(CtlAsUser, AddressTextsAreReadAndEchoedAsWritten) {
    StartSim({});
    // Blanks around the address are dropped.
    TRunResult run = Run(Dir.path(), {"--address", " " + Sim.Address() + " ", "--password-stdin", "status"},
                         kPassword + "\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();

    const struct {
        QString Address;
        QByteArray Message;
    } cases[] = {
        {"ルーター", "the router name ルーター is not localhost"},
        {Sim.Address() + "/x y", "The router address \"" + Sim.Address().toUtf8() + "/x y\" holds a path"},
        {QStringLiteral("[::1]:%1").arg(FreePort()), "No connection to the router at [::1]:"},
        {"ルーター:八十", "The port \"八十\" in the router address is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address.toStdString());
        run = Run(Dir.path(), {"--address", c.Address, "--password-stdin", "connect"}, kPassword + "\n");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        run = Run(Dir.path(), {"--address", c.Address, "--password-stdin", "--json", "status"},
                  kPassword + "\n");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(JsonOf(run)["message"].toString().toUtf8().contains(c.Message)) << run.Out.toStdString();
    }
    EXPECT_EQ(SimState(Sim.Port), 6); // none of them reached the router

    // What cannot be sent as written is refused before anything is sent.
    run = Run(Dir.path(), {"--address", "ルーター😀", "status"});
    EXPECT_EQ(run.ExitCode, 64);
    EXPECT_TRUE(run.Err.contains("the router address \"ルーター😀\" holds characters"))
        << run.Err.toStdString();
}

} // namespace
} // namespace tolvane::test

#include "support/test_support.h"

#include "app/tolvanectl/ctl_options.h"
#include "app/tolvanectl/ctl_output.h"

#include "core/cp932.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace tolvane::ctl {
namespace {

using test::Args;

TEST(CtlArguments, ReadsOptionsAndOneCommand) {
    const TCtlParse parsed =
        ParseCtlArguments(Args({"--settings", "a.ini", "--address=127.0.0.1:8080", "--user", "管理者",
                                "--password-stdin", "--json", "disconnect"}));
    ASSERT_TRUE(parsed.Options) << parsed.Error.toStdString();
    EXPECT_EQ(parsed.Options->SettingsFile, "a.ini");
    EXPECT_EQ(parsed.Options->Address, QString("127.0.0.1:8080"));
    EXPECT_EQ(parsed.Options->User, QString("管理者"));
    EXPECT_TRUE(parsed.Options->PasswordStdin);
    EXPECT_TRUE(parsed.Options->Json);
    EXPECT_EQ(parsed.Options->Command, TCtlCommand::Disconnect);

    const TCtlParse plain = ParseCtlArguments(Args({"status"}));
    ASSERT_TRUE(plain.Options);
    EXPECT_FALSE(plain.Options->Address);
    EXPECT_FALSE(plain.Options->User);
    EXPECT_FALSE(plain.Options->Json);
    EXPECT_EQ(ParseCtlArguments(Args({"connect"})).Options->Command, TCtlCommand::Connect);
    EXPECT_TRUE(ParseCtlArguments(Args({"--help", "status"})).Help);
}

TEST(CtlArguments, RejectsWrongUsage) {
    const std::vector<QStringList> cases = {
        Args({}),
        Args({"status", "connect"}),
        Args({"restart"}),
        Args({"--verbose", "status"}),
        Args({"status", "--address"}),
        Args({"--address", "", "status"}),
        Args({"--json=yes", "status"}),
        Args({"--password", "hunter2", "status"}),
        Args({"--password=hunter2", "status"}),
    };
    for (const QStringList& args : cases) {
        const TCtlParse parsed = ParseCtlArguments(args);
        EXPECT_FALSE(parsed.Options) << args.join(' ').toStdString();
        EXPECT_FALSE(parsed.Help);
        EXPECT_FALSE(parsed.Error.isEmpty());
        EXPECT_FALSE(parsed.Error.contains("hunter2")) << parsed.Error.toStdString();
    }
}

// The one error a wrong command line gets, word for word: the first wrong word decides, and of
// options given with the wrong command, the rules are weighed in a fixed order.
TEST(CtlArguments, EachWrongUsageSaysWhatIsWrong) {
    const struct {
        QStringList Words;
        const char* Error;
    } cases[] = {
        {Args({"--json"}), "no command given"},
        {Args({"status", "reboot"}), "only one command may be given"},
        {Args({"status=1"}), "unknown command 'status=1'"},
        {Args({"--bogus=x", "status"}), "unknown option '--bogus'"},
        {Args({"-x=1", "status"}), "unknown option '-x=1'"},
        {Args({"-", "status"}), "unknown option '-'"},
        {Args({"--bogus", "--help"}), "unknown option '--bogus'"},
        {Args({"--csv=", "history"}), "--csv takes no value"},
        {Args({"--password-stdin=1", "status"}), "--password-stdin takes no value"},
        {Args({"status", "--password"}),
         "a password is not taken from the command line; use --password-stdin"},
        {Args({"--settings=", "status"}), "--settings needs a value"},
        {Args({"status", "--user"}), "--user needs a value"},
        {Args({"history", "--since="}), "--since needs a value"},
        {Args({"watch", "--interval="}), "--interval takes whole seconds from 1 to 86400, not ''"},
        {Args({"probe", "--method"}), "--method needs a value"},
        {Args({"probe", "--targets", " "}), "--targets needs a value"},
        {Args({"probe", "--method", "ping"}), "--method takes auto, icmp, tcp or http, not 'ping'"},
        {Args({"probe", "--count", "0"}), "--count takes a whole number from 1 to 10000, not '0'"},
        {Args({"status", "--csv", "--json"}), "--since and --csv belong to the history command"},
        {Args({"history", "--csv", "--json", "--interval", "5"}), "--json and --csv exclude each other"},
        {Args({"status", "--quality"}), "--quality belongs to the history command"},
        {Args({"history", "--quality", "--json"}), "--quality goes with --csv"},
        {Args({"status", "--count", "2", "--interval", "5"}), "--interval goes with watch only"},
        {Args({"status", "--count", "2"}), "--method, --targets and --count belong to the probe command"},
        {Args({"probe", "--user="}), "--address, --user and --password-stdin do not go with probe"},
        {Args({"probe", "--address", "x", "--since", "7d"}),
         "--since and --csv belong to the history command"},
    };
    for (const auto& c : cases) {
        const TCtlParse parsed = ParseCtlArguments(c.Words);
        EXPECT_FALSE(parsed.Options || parsed.Help || parsed.Version) << c.Words.join(' ').toStdString();
        EXPECT_EQ(parsed.Error, QString::fromUtf8(c.Error)) << c.Words.join(' ').toStdString();
    }

    // A value is the next word whatever it looks like; the last of a repeated option counts;
    // --help and --version end the reading, whatever follows them.
    const TCtlParse taken =
        ParseCtlArguments(Args({"--settings", "--json", "--user=", "status", "--settings=b"}));
    ASSERT_TRUE(taken.Options) << taken.Error.toStdString();
    EXPECT_EQ(taken.Options->SettingsFile, "b");
    EXPECT_FALSE(taken.Options->Json);
    EXPECT_EQ(taken.Options->User, QString(""));
    EXPECT_TRUE(ParseCtlArguments(Args({"--help=1", "--bogus"})).Help);
    EXPECT_TRUE(ParseCtlArguments(Args({"-h", "reboot"})).Help);
    EXPECT_TRUE(ParseCtlArguments(Args({"status", "--version", "--bogus"})).Version);
}

TEST(CtlArguments, FirstLineOfStandardInput) {
    EXPECT_EQ(FirstLine("secret\n"), "secret");
    EXPECT_EQ(FirstLine("secret\r\nsecond line\n"), "secret");
    EXPECT_EQ(FirstLine("no line end"), "no line end");
    EXPECT_EQ(FirstLine(" spaces kept \n"), " spaces kept ");
    EXPECT_EQ(FirstLine(""), "");
    EXPECT_EQ(FirstLine("パス\n"), "パス");
}

// Standard input as a file holding these bytes.
TLineRead ReadLineOf(const QByteArray& bytes, long* consumed = nullptr) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), in);
    std::rewind(in);
    const TLineRead read = ReadFirstLine(in, kMaxPasswordLine);
    if (consumed)
        *consumed = std::ftell(in);
    std::fclose(in);
    return read;
}

TEST(CtlArguments, PasswordLineIsReadWithABound) {
    EXPECT_EQ(ReadLineOf("secret\r\nsecond line\n").Line, "secret");
    EXPECT_EQ(ReadLineOf("no line end").Line, "no line end");
    EXPECT_EQ(ReadLineOf("").Line, "");
    const QByteArray longest(kMaxPasswordLine, 'p');
    for (const QByteArray& input : {longest, longest + "\n", longest + "\r\n"}) {
        const TLineRead read = ReadLineOf(input);
        EXPECT_FALSE(read.TooLong) << input.size();
        EXPECT_EQ(read.Line, longest);
    }
    long consumed = 0;
    for (const QByteArray& input : {longest + "p", longest + "p\n", QByteArray(1 << 20, 'p') + "\n"}) {
        EXPECT_TRUE(ReadLineOf(input, &consumed).TooLong) << input.size();
        EXPECT_LE(consumed, kMaxPasswordLine + 2); // stops reading as soon as it knows
    }
}

TEST(CtlArguments, PasswordIsSentAsGivenOrRefused) {
    QString error;
    EXPECT_EQ(PasswordFromLine("パス～ word", error), QString("パス～ word"));
    EXPECT_EQ(PasswordFromLine("", error), QString(""));
    const struct {
        QByteArray Line;
        const char* Message;
    } refused[] = {
        {QByteArray("ab\0cd", 5), "NUL"},
        {"ab\xFF", "not UTF-8"},
        {"ab\xE3\x83", "not UTF-8"},
        {"ab\xF0\x9F\x98\x80", "CP932"},
    };
    for (const auto& c : refused) {
        error.clear();
        EXPECT_FALSE(PasswordFromLine(c.Line, error)) << c.Message;
        EXPECT_TRUE(error.contains(c.Message)) << error.toStdString();
        EXPECT_FALSE(error.contains("ab")) << error.toStdString(); // never the password itself
    }
}

TEST(CtlArguments, TextsThatCannotGoToTheRouterAsWritten) {
    const TRouterTarget fine{"ルーター:8080", "管理者", "パス～", {}};
    EXPECT_TRUE(UnsendableText(fine).isEmpty());
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    TRouterTarget target = fine;
    target.Address += emoji;
    EXPECT_TRUE(UnsendableText(target).contains("router address \"ルーター:8080" + emoji + "\""));
    target = fine;
    target.User += emoji;
    EXPECT_TRUE(UnsendableText(target).contains("user ID"));
    target = fine;
    target.Password += emoji;
    EXPECT_TRUE(UnsendableText(target).contains("the password holds"));
    EXPECT_FALSE(UnsendableText(target).contains("パス"));
}

class CtlTarget : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString WriteIni(const QString& name, const QByteArray& text) {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(CtlTarget, BuiltInDefaultsWithoutSettings) {
    QString error;
    const auto target = ResolveTarget(*ParseCtlArguments(Args({"status"})).Options,
                                      Dir.filePath("meskudo.ini"), std::nullopt, error);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Address, "192.168.0.1");
    EXPECT_EQ(target->User, "root");
    EXPECT_EQ(target->Password, "");
}

TEST_F(CtlTarget, SettingsFileThenOptionsOverIt) {
    const QString ini =
        WriteIni("router.ini", "[Settings]\r\nUserID=admin\r\nPassword=plain-pw\r\nIP=127.0.0.1:8081\r\n");
    TCtlOptions options = *ParseCtlArguments(Args({"status"})).Options;
    options.SettingsFile = ini;
    QString error;
    auto target = ResolveTarget(options, {}, std::nullopt, error);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Address, "127.0.0.1:8081");
    EXPECT_EQ(target->User, "admin");
    EXPECT_EQ(target->Password, "plain-pw");

    options.Address = "localhost:9";
    options.User = "other";
    target = ResolveTarget(options, {}, QString("from-stdin"), error);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Address, "localhost:9");
    EXPECT_EQ(target->User, "other");
    EXPECT_EQ(target->Password, "from-stdin");

    // The file beside the program is read only when no other is named, and only when it exists.
    const QString beside = WriteIni("meskudo.ini", "[Settings]\r\nIP=127.0.0.1:7\r\n");
    EXPECT_EQ(ResolveTarget(options, beside, std::nullopt, error)->User, "other");
    EXPECT_EQ(
        ResolveTarget(*ParseCtlArguments(Args({"status"})).Options, beside, std::nullopt, error)->Address,
        "127.0.0.1:7");
}

TEST_F(CtlTarget, NamedSettingsFileMustExist) {
    TCtlOptions options = *ParseCtlArguments(Args({"status"})).Options;
    options.SettingsFile = Dir.filePath("missing.ini");
    QString error;
    EXPECT_FALSE(ResolveTarget(options, {}, std::nullopt, error));
    EXPECT_TRUE(error.contains("missing.ini"));
}

// Read as empty, it would send the built-in address and user instead of failing.
TEST_F(CtlTarget, SettingsFileThatCannotBeReadIsAnError) {
    TCtlOptions options = *ParseCtlArguments(Args({"status"})).Options;
    options.SettingsFile = WriteIni("router.ini", "[Settings]\r\nIP=127.0.0.1:1\r\n");
    ASSERT_TRUE(QFile::setPermissions(options.SettingsFile, QFileDevice::WriteOwner));
    if (QFile probe(options.SettingsFile); probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads any file; the process test covers it";
    QString error;
    EXPECT_FALSE(ResolveTarget(options, {}, std::nullopt, error));
    EXPECT_TRUE(error.contains(options.SettingsFile + " cannot be read")) << error.toStdString();
    // The same for the file beside the program.
    EXPECT_FALSE(ResolveTarget(*ParseCtlArguments(Args({"status"})).Options, options.SettingsFile,
                               std::nullopt, error));
}

TEST_F(CtlTarget, UnreadableStoredPasswordIsAProblemUnlessOneIsGiven) {
    TCtlOptions options = *ParseCtlArguments(Args({"status"})).Options;
    options.SettingsFile = WriteIni("router.ini", "[Settings]\r\nPassword=sodium:v1:AAAA\r\n");
    QString error;
    const auto target = ResolveTarget(options, {}, std::nullopt, error);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Password, "");
    EXPECT_TRUE(target->PasswordProblem.startsWith("the stored password in " + options.SettingsFile +
                                                   " cannot be opened"))
        << target->PasswordProblem.toStdString();
    EXPECT_TRUE(ResolveTarget(options, {}, QString("typed"), error)->PasswordProblem.isEmpty());
}

QJsonObject Json(const TCtlReport& report) {
    EXPECT_TRUE(report.Out.endsWith('\n'));
    EXPECT_TRUE(report.Err.isEmpty());
    return QJsonDocument::fromJson(report.Out).object();
}

TEST(CtlOutput, StatusReadsThePage) {
    const std::string page =
        Utf8ToCp932("<tr><td>回線状態</td><td>切断処理中</td></tr><tr><td>割当IPアドレス</td>");
    const TCtlOutcome success{TCtlOutcome::TKind::Success, page, {}};
    const TCtlReport human = FormatOutcome(TCtlCommand::Status, success, false);
    EXPECT_EQ(human.ExitCode, 0);
    EXPECT_EQ(human.Out, QByteArray("切断処理中 (disconnecting)\n"));
    const QJsonObject json = Json(FormatOutcome(TCtlCommand::Status, success, true));
    EXPECT_EQ(json["outcome"].toString(), "success");
    EXPECT_EQ(json["index"].toInt(), 5);
    EXPECT_EQ(json["category"].toInt(), 1);
    EXPECT_EQ(json["state"].toString(), "切断処理中");
    EXPECT_FALSE(json.contains("message"));
}

TEST(CtlOutput, UnknownStateIsMinusOne) {
    const TCtlOutcome empty{TCtlOutcome::TKind::Success, {}, {}};
    EXPECT_EQ(FormatOutcome(TCtlCommand::Status, empty, false).Out, QByteArray("不明 (unknown state)\n"));
    const QJsonObject json = Json(FormatOutcome(TCtlCommand::Status, empty, true));
    EXPECT_EQ(json["index"].toInt(), -1);
    EXPECT_EQ(json["category"].toInt(), 0);
    EXPECT_TRUE(json["state"].isNull());
}

TEST(CtlOutput, OutcomesGiveTheirExitStatus) {
    const TCtlOutcome failure{TCtlOutcome::TKind::Failure, {}, {}};
    const TCtlOutcome error{TCtlOutcome::TKind::Error, {}, "No connection to the router"};
    const TCtlOutcome posted{TCtlOutcome::TKind::Success, "<html>ok</html>", {}};

    EXPECT_EQ(FormatOutcome(TCtlCommand::Connect, failure, false).ExitCode, 1);
    EXPECT_EQ(Json(FormatOutcome(TCtlCommand::Connect, failure, true))["outcome"].toString(), "failure");

    const TCtlReport human = FormatOutcome(TCtlCommand::Status, error, false);
    EXPECT_EQ(human.ExitCode, 2);
    EXPECT_TRUE(human.Out.isEmpty());
    EXPECT_TRUE(human.Err.contains("No connection to the router"));
    const QJsonObject json = Json(FormatOutcome(TCtlCommand::Status, error, true));
    EXPECT_EQ(json["outcome"].toString(), "error");
    EXPECT_EQ(json["message"].toString(), "No connection to the router");

    const QJsonObject connected = Json(FormatOutcome(TCtlCommand::Connect, posted, true));
    EXPECT_EQ(FormatOutcome(TCtlCommand::Connect, posted, true).ExitCode, 0);
    EXPECT_EQ(connected["outcome"].toString(), "success");
    EXPECT_FALSE(connected.contains("index")); // a post's page says nothing about the state
}

} // namespace
} // namespace tolvane::ctl

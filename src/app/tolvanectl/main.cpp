#include "ctl_history.h"
#include "ctl_options.h"
#include "ctl_output.h"
#include "ctl_probe.h"
#include "ctl_run.h"
#include "ctl_watch.h"

#include "settings/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace tolvane::ctl;

namespace {

void Write(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const TCtlParse parsed = ParseCtlArguments(app.arguments().mid(1));
    if (parsed.Help) {
        Write(stdout, CtlUsage().toUtf8());
        return kExitSuccess;
    }
    if (parsed.Version) {
        Write(stdout, "tolvanectl " TOLVANE_VERSION "\n");
        return kExitSuccess;
    }
    if (!parsed.Options) {
        Write(stderr, CtlUsageError(parsed.Error).toUtf8());
        return kExitUsage;
    }
    const TCtlOptions& options = *parsed.Options;
    if (options.Command == TCtlCommand::History) {
        const TCtlReport report = RunHistory(
            options,
            tolvane::SettingsFilePathFor(QCoreApplication::applicationDirPath() + QStringLiteral("/meskudo")),
            QDateTime::currentMSecsSinceEpoch());
        Write(stdout, report.Out);
        Write(stderr, report.Err);
        return report.ExitCode;
    }

    if (options.Command == TCtlCommand::Probe)
        return RunProbe(
            options,
            tolvane::SettingsFilePathFor(QCoreApplication::applicationDirPath() + QStringLiteral("/meskudo")),
            stdout, stderr);

    std::optional<QString> stdinPassword;
    if (options.PasswordStdin) {
        const TLineRead read = ReadFirstLine(stdin, kMaxPasswordLine);
        if (read.Failed) {
            Write(stderr, "tolvanectl: cannot read standard input\n");
            return kExitUsage;
        }
        if (read.TooLong) {
            Write(stderr, "tolvanectl: the password line on standard input is longer than " +
                              QByteArray::number(kMaxPasswordLine) + " bytes\n");
            return kExitUsage;
        }
        QString error;
        stdinPassword = PasswordFromLine(read.Line, error);
        if (!stdinPassword) {
            Write(stderr, "tolvanectl: " + error.toUtf8() + "\n");
            return kExitUsage;
        }
    }

    QString error;
    const auto target = ResolveTarget(
        options,
        tolvane::SettingsFilePathFor(QCoreApplication::applicationDirPath() + QStringLiteral("/meskudo")),
        stdinPassword, error);
    if (!target) {
        Write(stderr, CtlUsageError(error).toUtf8());
        return kExitUsage;
    }
    if (const QString unsendable = UnsendableText(*target); !unsendable.isEmpty()) {
        Write(stderr, "tolvanectl: " + unsendable.toUtf8() + "\n");
        return kExitUsage;
    }
    // Sent without it, the request would go out without credentials.
    if (!target->PasswordProblem.isEmpty()) {
        const TCtlReport report = FormatOutcome(
            options.Command, {TCtlOutcome::TKind::Error, {}, target->PasswordProblem.toStdString()},
            options.Json);
        Write(stdout, report.Out);
        Write(stderr, report.Err);
        return report.ExitCode;
    }
    if (options.Command == TCtlCommand::Watch)
        return RunWatch(options, *target, stdout);
    const TCtlOutcome outcome = RunRequest(options.Command, *target);
    if (outcome.Kind == TCtlOutcome::TKind::Success) {
        const QString unwritten = RecordLineCommand(
            options,
            tolvane::SettingsFilePathFor(QCoreApplication::applicationDirPath() + QStringLiteral("/meskudo")),
            *target, QDateTime::currentMSecsSinceEpoch());
        if (!unwritten.isEmpty())
            Write(stderr, "tolvanectl: the history did not take the command: " + unwritten.toUtf8() + "\n");
    }
    TCtlReport report = FormatOutcome(options.Command, outcome, options.Json);
    if (options.Probe) {
        // The line's condition as the status object tells it; the internet is probed only past
        // a line that reads up, as the program does.
        const QJsonObject status =
            QJsonDocument::fromJson(FormatOutcome(options.Command, outcome, true).Out).object();
        const bool read = status.value(QStringLiteral("outcome")).toString() == QLatin1String("success");
        const int category = status.value(QStringLiteral("category")).toInt(-1);
        const tolvane::TLineCondition line =
            !read           ? (outcome.Kind == TCtlOutcome::TKind::Failure ? tolvane::TLineCondition::Refused
                                                                           : tolvane::TLineCondition::Unreachable)
            : category == 2 ? tolvane::TLineCondition::Up
            : category == 1 ? tolvane::TLineCondition::Changing
                            : tolvane::TLineCondition::Down;
        tolvane::TProbeMethod method = tolvane::TProbeMethod::Auto;
        std::optional<tolvane::TRoundResult> round;
        if (line == tolvane::TLineCondition::Up)
            round = ProbeOnce(options,
                              tolvane::SettingsFilePathFor(QCoreApplication::applicationDirPath() +
                                                           QStringLiteral("/meskudo")),
                              method, stderr);
        AddInternet(report, InternetStatusObject(line, round, method), options.Json);
    }
    Write(stdout, report.Out);
    Write(stderr, report.Err);
    return report.ExitCode;
}

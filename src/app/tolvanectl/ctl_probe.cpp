#include "ctl_probe.h"

#include "core/round_trips.h"
#include "probe/icmp_prober.h"
#include "probe/probe_config.h"
#include "probe/probe_target.h"
#include "settings/settings.h"
#include "text/qt_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace tolvane::ctl {
namespace {

QString Shown(TProbeMethod method, const TProbeTarget& target) {
    return FromUtf8(method == TProbeMethod::Http ? target.Text : ShownTarget(target, target.Port));
}

QString Milliseconds(std::int64_t us) {
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 3);
}

void Write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QByteArray FormatProbeRound(int number, TProbeMethod method, const std::vector<TProbeTarget>& targets,
                            const TRoundResult& round, bool json) {
    if (json) {
        QJsonArray tried;
        for (const TAttempt& attempt : round.Attempts) {
            QJsonObject entry{
                {QStringLiteral("target"),
                 Shown(method, targets.at(static_cast<std::size_t>(attempt.Target)))},
                {QStringLiteral("result"), FromUtf8(std::string(AnswerKindName(attempt.Answer.Kind)))}};
            if (attempt.Answer.Kind == TAnswerKind::Answered || attempt.Answer.Kind == TAnswerKind::LoginPage)
                entry.insert(QStringLiteral("rtt_ms"), static_cast<double>(attempt.Answer.RttUs) / 1000.0);
            if (!attempt.Answer.Message.empty())
                entry.insert(QStringLiteral("message"), FromUtf8(attempt.Answer.Message));
            tried.append(entry);
        }
        const QJsonObject object{
            {QStringLiteral("round"), number},
            {QStringLiteral("method"), FromUtf8(std::string(ProbeMethodName(method)))},
            {QStringLiteral("verdict"), FromUtf8(std::string(RoundVerdictName(round.Verdict)))},
            {QStringLiteral("needed"), round.Needed},
            {QStringLiteral("answered"), round.Answered},
            {QStringLiteral("targets"), tried},
        };
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    QString text = QStringLiteral("%1 round %2: %3, %4 of %5 needed answered\n")
                       .arg(FromUtf8(std::string(ProbeMethodName(method))))
                       .arg(number)
                       .arg(FromUtf8(std::string(RoundVerdictName(round.Verdict))))
                       .arg(round.Answered)
                       .arg(round.Needed);
    if (round.Attempts.empty())
        text += QStringLiteral("  no target to probe\n");
    for (const TAttempt& attempt : round.Attempts) {
        const TProbeAnswer& answer = attempt.Answer;
        QString what;
        switch (answer.Kind) {
        case TAnswerKind::Answered:
            what = Milliseconds(answer.RttUs) + QStringLiteral(" ms");
            break;
        case TAnswerKind::LoginPage:
            what = QStringLiteral("login page, ") + Milliseconds(answer.RttUs) + QStringLiteral(" ms");
            break;
        case TAnswerKind::NoAnswer:
            what = QStringLiteral("no answer");
            break;
        case TAnswerKind::NotProbed:
            what = QStringLiteral("not probed");
            break;
        }
        if (!answer.Message.empty())
            what += QStringLiteral(" (%1)").arg(FromUtf8(answer.Message));
        text += QStringLiteral("  %1  %2\n")
                    .arg(Shown(method, targets.at(static_cast<std::size_t>(attempt.Target))), -22)
                    .arg(what);
    }
    return text.toUtf8();
}

int ProbeExitCode(const std::vector<TRoundVerdict>& verdicts) {
    int code = kExitSuccess;
    for (const TRoundVerdict verdict : verdicts) {
        if (verdict == TRoundVerdict::NotProbed)
            return kExitError;
        if (verdict != TRoundVerdict::Up)
            code = kExitFailure;
    }
    return code;
}

namespace {

// The settings' [Reachability]; none (said on err) when a file named cannot be read.
std::optional<TReachabilitySettings> ProbeSettings(const TCtlOptions& options, const QString& defaultIni,
                                                   std::FILE* err) {
    QString ini = options.SettingsFile;
    if (!ini.isEmpty() && !QFileInfo(ini).isFile()) {
        Write(err, "tolvanectl: settings file " + ini.toUtf8() + " does not exist\n");
        return std::nullopt;
    }
    if (ini.isEmpty() && QFileInfo(defaultIni).isFile())
        ini = defaultIni;
    TReachabilitySettings settings;
    if (!ini.isEmpty()) {
        if (QFile file(ini); !file.open(QIODevice::ReadOnly)) {
            Write(err, "tolvanectl: settings file " + ini.toUtf8() +
                           " cannot be read: " + file.errorString().toUtf8() + "\n");
            return std::nullopt;
        }
        settings = ReadFeatureSettings(ini).Reachability;
    }
    return settings;
}

TProbeMethod UsedMethod(const TProbeConfig& config, std::FILE* err) {
    for (const std::string& problem : config.Problems)
        Write(err, "tolvanectl: probe: " + QByteArray::fromStdString(problem) + "\n");
    const TProbeMethod method =
        ResolveMethod(config.Method, config.Method == TProbeMethod::Auto && PingSocketsPermitted());
    if (config.Method == TProbeMethod::Auto && method == TProbeMethod::Tcp)
        Write(err,
              "tolvanectl: probe: ping sockets are not permitted for this user's group "
              "(net.ipv4.ping_group_range); probing with tcp to port 443 unless a target names its port\n");
    return method;
}

TInternetState StateOfRound(TRoundVerdict verdict) {
    switch (verdict) {
    case TRoundVerdict::Up:
        return TInternetState::Normal;
    case TRoundVerdict::Down:
        return TInternetState::Down;
    case TRoundVerdict::LoginPage:
        return TInternetState::LoginPage;
    case TRoundVerdict::NotProbed:
        break;
    }
    return TInternetState::Unknown;
}

} // namespace

QJsonObject InternetStatusObject(TLineCondition line, std::optional<TRoundResult> round,
                                 TProbeMethod method) {
    const TInternetState state = round ? StateOfRound(round->Verdict) : TInternetState::Unknown;
    QJsonObject object{
        {QStringLiteral("probed"), round.has_value()},
        {QStringLiteral("state"), QString::fromLatin1(InternetStateName(state).data())},
        {QStringLiteral("fault"), QString::fromLatin1(FaultLocationName(LocateFault(line, state)).data())},
    };
    if (!round)
        return object;
    object.insert(QStringLiteral("method"), QString::fromLatin1(ProbeMethodName(method).data()));
    object.insert(QStringLiteral("verdict"), QString::fromLatin1(RoundVerdictName(round->Verdict).data()));
    object.insert(QStringLiteral("answered"), round->Answered);
    object.insert(QStringLiteral("needed"), round->Needed);
    std::vector<std::int64_t> rtts;
    for (const TAttempt& attempt : round->Attempts) {
        if (attempt.Answer.Kind == TAnswerKind::Answered || attempt.Answer.Kind == TAnswerKind::LoginPage)
            rtts.push_back(attempt.Answer.RttUs);
    }
    if (!rtts.empty())
        object.insert(QStringLiteral("rtt_ms"),
                      static_cast<double>(RoundTripOrder(std::move(rtts)).MedianUs) / 1000.0);
    return object;
}

std::optional<TRoundResult> ProbeOnce(const TCtlOptions& options, const QString& defaultIni,
                                      TProbeMethod& method, std::FILE* err) {
    const std::optional<TReachabilitySettings> settings = ProbeSettings(options, defaultIni, err);
    if (!settings)
        return std::nullopt;
    const TProbeConfig config = ProbeConfigFrom(*settings);
    method = UsedMethod(config, err);
    const std::vector<TProbeTarget> targets = RoundTargets(config, method);
    const std::unique_ptr<TProber> prober = MakeProber(method, config.HttpResponse);
    TProbeRound round(*prober, SystemProbeTime());
    std::optional<TRoundResult> found;
    round.Run(targets, 0, config.Reliability, config.TimeoutMs, [&](TRoundResult result) {
        found = std::move(result);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return found;
}

void AddInternet(TCtlReport& report, const QJsonObject& internet, bool json) {
    if (json) {
        QJsonObject object = QJsonDocument::fromJson(report.Out).object();
        object.insert(QStringLiteral("internet"), internet);
        report.Out = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        return;
    }
    QString line = QStringLiteral("internet: ") + internet.value(QStringLiteral("state")).toString();
    if (internet.contains(QStringLiteral("rtt_ms")))
        line += QStringLiteral(", %1 ms").arg(internet.value(QStringLiteral("rtt_ms")).toDouble(), 0, 'f', 3);
    if (const QString fault = internet.value(QStringLiteral("fault")).toString();
        fault != QLatin1String("none"))
        line += QStringLiteral(" (fault: %1)").arg(fault);
    if (!internet.value(QStringLiteral("probed")).toBool())
        line += QStringLiteral(" (not probed: the line is not read up)");
    report.Out += line.toUtf8() + '\n';
}

int RunProbe(const TCtlOptions& options, const QString& defaultIni, std::FILE* out, std::FILE* err) {
    const std::optional<TReachabilitySettings> read = ProbeSettings(options, defaultIni, err);
    if (!read)
        return kExitUsage;
    TReachabilitySettings settings = *read;
    if (options.ProbeMethod)
        settings.Method = *options.ProbeMethod;
    const TProbeMethod asked =
        ParseProbeMethod(settings.Method.trimmed().toLower().toStdString()).value_or(TProbeMethod::Auto);
    if (options.ProbeTargets) {
        // For http the one target is the URL.
        (asked == TProbeMethod::Http ? settings.HttpUrl : settings.Targets) = *options.ProbeTargets;
    }
    const TProbeConfig config = ProbeConfigFrom(settings);
    const TProbeMethod method = UsedMethod(config, err);
    const std::vector<TProbeTarget> targets = RoundTargets(config, method);

    const std::unique_ptr<TProber> prober = MakeProber(method, config.HttpResponse);
    TProbeRound round(*prober, SystemProbeTime());
    QTimer pause;
    pause.setSingleShot(true);
    std::vector<TRoundVerdict> verdicts;
    std::function<void()> next = [&] {
        const int first = targets.empty() ? 0 : static_cast<int>(verdicts.size() % targets.size());
        round.Run(targets, first, config.Reliability, config.TimeoutMs, [&](TRoundResult result) {
            verdicts.push_back(result.Verdict);
            Write(out,
                  FormatProbeRound(static_cast<int>(verdicts.size()), method, targets, result, options.Json));
            if (static_cast<int>(verdicts.size()) < options.ProbeCount.value_or(1))
                pause.start(1000);
            else
                QCoreApplication::quit();
        });
    };
    QObject::connect(&pause, &QTimer::timeout, &pause, [&] { next(); });
    next();
    QCoreApplication::exec();
    return ProbeExitCode(verdicts);
}

} // namespace tolvane::ctl

#include "ctl_history.h"

#include "history/history_compute.h"
#include "history/history_store.h"
#include "settings/settings.h"
#include "settings/settings_place.h"
#include "text/qt_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tolvane::ctl {
namespace {

QString Duration(std::int64_t ms) {
    std::int64_t seconds = (ms + 500) / 1000;
    const std::int64_t days = seconds / 86400;
    seconds %= 86400;
    QString text;
    if (days)
        text += QStringLiteral("%1d ").arg(days);
    if (days || seconds >= 3600)
        text += QStringLiteral("%1h ").arg(seconds / 3600);
    if (days || seconds >= 60)
        text += QStringLiteral("%1m ").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral("%1s").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The figures and the incidents as the page 履歴 shows them: the same rounding, newest first.
QByteArray HumanTable(const THistoryReport& report, const QString& path) {
    static constexpr const char* kSpans[] = {"24h", "7d", "30d"};
    QString out = QStringLiteral("History: %1\nAvailability:").arg(path);
    for (std::size_t i = 0; i < report.Availability.size(); ++i) {
        const TAvailability& figure = report.Availability[i];
        out += QStringLiteral("  %1 %2 (watched %3)")
                   .arg(QLatin1String(kSpans[i]), FromUtf8(AvailabilityText(figure)),
                        FromUtf8(WatchedShareText(figure)));
    }
    // Past the line: only where probing ran, so a history without it reads as it always has.
    if (report.Probed()) {
        out += QStringLiteral("\nInternet:    ");
        for (std::size_t i = 0; i < report.Internet.size(); ++i) {
            const TAvailability& figure = report.Internet[i];
            out += QStringLiteral("  %1 %2 (probed %3)")
                       .arg(QLatin1String(kSpans[i]), FromUtf8(AvailabilityText(figure)),
                            FromUtf8(WatchedShareText(figure)));
        }
    }
    out += QStringLiteral("\nIncidents since %1, newest first: %2\n")
               .arg(FromUtf8(IsoLocal(report.Since)))
               .arg(report.Incidents.size());
    for (auto it = report.Incidents.rbegin(); it != report.Incidents.rend(); ++it) {
        const TIncident& incident = *it;
        QString what = QLatin1String(IncidentKindName(incident.Kind));
        if (incident.Kind == TIncidentKind::RouterRefused)
            what += QStringLiteral(" (status %1)").arg(incident.Status);
        else if (!incident.State.empty())
            what += QStringLiteral(" (%1)").arg(FromUtf8(incident.State));
        else if (!incident.Message.empty())
            what += QStringLiteral(" (%1)").arg(FromUtf8(incident.Message));
        if (incident.Drops > 1)
            what += QStringLiteral(", %1 drops").arg(incident.Drops);
        if (incident.CutOff)
            what += QStringLiteral(", not watched after its end");
        out += QStringLiteral("  %1  %2  %3  %4\n")
                   .arg(FromUtf8(IsoLocal(incident.Start)),
                        incident.Ongoing ? QStringLiteral("%1").arg(QStringLiteral("(going on)"), -25)
                                         : FromUtf8(IsoLocal(incident.End)),
                        Duration(incident.End - incident.Start).rightJustified(12), what);
    }
    return out.toUtf8();
}

} // namespace

std::optional<std::int64_t> ParseSince(const QString& text, std::int64_t nowMs) {
    static const QRegularExpression relative(QStringLiteral("^([0-9]{1,5})([hd])$"));
    if (const auto match = relative.match(text); match.hasMatch()) {
        const std::int64_t count = match.captured(1).toLongLong();
        if (count == 0)
            return std::nullopt;
        return nowMs - count * (match.captured(2) == u'h' ? 3'600'000 : 86'400'000);
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch();
}

TCtlReport RunHistory(const TCtlOptions& options, const QString& defaultIni, std::int64_t nowMs) {
    TCtlReport report;
    const QString settings = options.SettingsFile.isEmpty() ? defaultIni : options.SettingsFile;
    const QString path = QString::fromStdString(
        HistoryPathFor(settings.toStdString(), ReadHistoryFileSetting(settings).toStdString()));
    std::int64_t since = nowMs - 86'400'000;
    if (options.Since) {
        const auto parsed = ParseSince(*options.Since, nowMs);
        if (!parsed) {
            report.ExitCode = kExitUsage;
            report.Err =
                "tolvanectl: --since takes 24h, 7d, 30d, a number of days (90d) or hours (12h), or an "
                "ISO-8601 time, not '" +
                options.Since->toUtf8() + "'\n";
            return report;
        }
        if (*parsed > nowMs) {
            report.ExitCode = kExitUsage;
            report.Err = "tolvanectl: --since '" + options.Since->toUtf8() + "' is in the future\n";
            return report;
        }
        since = *parsed;
    }
    try {
        THistoryStore store;
        store.Open(path.toStdString(), THistoryStore::TMode::ReadOnly);
        const std::int64_t from = std::min(since, nowMs - kAvailabilitySpansMs.back());
        const auto events = store.LoadSince(from);
        THistoryReport history =
            MakeHistoryReport(events, store.Heartbeat(), store.WriterRunning(), nowMs, since,
                              ReadFeatureSettings(settings).HistoryMergeSeconds * 1000LL);
        if (options.Json || options.Quality)
            history.Quality = store.LoadQuality(since, nowMs + 1);
        report.ExitCode = kExitSuccess;
        if (options.Csv && options.Quality)
            report.Out = QByteArray::fromStdString(QualityCsv(history.Quality));
        else if (options.Csv)
            report.Out = QByteArray::fromStdString(ReportCsv(history));
        else if (options.Json)
            report.Out = QByteArray::fromStdString(ReportJson(history)) + '\n';
        else
            report.Out = HumanTable(history, path);
    } catch (const THistoryError& error) {
        report.ExitCode = kExitError;
        report.Err = "tolvanectl: history: " + QByteArray(error.what()) + "\n";
    }
    return report;
}

QString RecordLineCommand(const TCtlOptions& options, const QString& defaultIni, const TRouterTarget& target,
                          std::int64_t nowMs) {
    if (options.Command != TCtlCommand::Connect && options.Command != TCtlCommand::Disconnect)
        return {};
    const QString settings = options.SettingsFile.isEmpty() ? defaultIni : options.SettingsFile;
    if (!QFileInfo(settings).isFile() ||
        ReadRouterSettings(settings).Ip.trimmed() != target.Address.trimmed())
        return {};
    const std::string path =
        HistoryPathFor(settings.toStdString(), ReadHistoryFileSetting(settings).toStdString());
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return {};
    THistoryEvent event;
    event.Kind = THistoryKind::Command;
    event.TimeMs = nowMs;
    event.Detail = (options.Command == TCtlCommand::Connect ? kCommandConnect : kCommandDisconnect) +
                   kCommandByCommandLine;
    try {
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::Append);
        store.Append(event);
    } catch (const THistoryError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace tolvane::ctl

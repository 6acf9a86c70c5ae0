#pragma once

#include "ctl_options.h"
#include "ctl_output.h"

#include "probe/probe_round.h"
#include "probe/probe_types.h"

#include "core/internet_state.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <optional>
#include <vector>

namespace tolvane::ctl {

// The most rounds one probe command makes.
inline constexpr int kMaxProbeCount = 10000;

// One round as probe prints it: a line for the round and one for each target tried, or one
// JSON object on a line.
QByteArray FormatProbeRound(int number, TProbeMethod method, const std::vector<TProbeTarget>& targets,
                            const TRoundResult& round, bool json);
// 0 when every round succeeded, 1 when one did not, 2 when one could not probe at all.
int ProbeExitCode(const std::vector<TRoundVerdict>& verdicts);

// `tolvanectl probe`: rounds with the settings file's [Reachability] (the options over it),
// whether or not probing is enabled there, a second apart; each printed as it ends. Returns the
// exit status. Needs a QCoreApplication.
int RunProbe(const TCtlOptions& options, const QString& defaultIni, std::FILE* out, std::FILE* err);

// `tolvanectl status --probe`: what one round found, as the "internet" object of status --json.
// The round is made only when the status check read the line up (lineUp); `line` is its
// condition, which with the round's state places a fault.
QJsonObject InternetStatusObject(TLineCondition line, std::optional<TRoundResult> round, TProbeMethod method);
// One round with the settings file's [Reachability] (enabled there or not). Needs a
// QCoreApplication; problems with the settings go to err.
std::optional<TRoundResult> ProbeOnce(const TCtlOptions& options, const QString& defaultIni,
                                      TProbeMethod& method, std::FILE* err);
// The status report with the internet's object added: into the JSON object, or as a line.
void AddInternet(TCtlReport& report, const QJsonObject& internet, bool json);

} // namespace tolvane::ctl

#pragma once

#include "ctl_options.h"
#include "ctl_run.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <optional>

namespace tolvane::ctl {

// One line of watch's output: the status object without its time, and the line it prints
// at a given time.
struct TWatchLine {
    QJsonObject Object; // as status --json prints it
    QByteArray Text;    // as status prints it, one line without its end

    // Whether the two print the same (with or without --json): such a line is no change.
    bool SameAs(const TWatchLine& other, bool json) const;
    QByteArray Render(const QDateTime& time, bool json) const;
};

// The line for a state that the running meskudo announced (index -1: unknown), with the WAN
// address it read (empty: none).
TWatchLine LineForState(int index, const QString& name, const QString& address);
// The line for what a check of watch's own came to.
TWatchLine LineForOutcome(const TCtlOutcome& outcome);

// Prints the state at once and then each change until SIGINT or SIGTERM, or until its
// output is closed; follows the running meskudo on the session bus when there is one, else
// checks the router itself. Returns the exit status (0). Needs a QCoreApplication.
int RunWatch(const TCtlOptions& options, const TRouterTarget& target, std::FILE* out);

} // namespace tolvane::ctl

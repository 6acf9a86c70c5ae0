#pragma once

#include "ctl_options.h"
#include "ctl_run.h"

#include <QByteArray>

namespace tolvane::ctl {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitError = 2;
constexpr int kExitUsage = 64;

struct TCtlReport {
    QByteArray Out; // for standard output
    QByteArray Err; // for standard error
    int ExitCode = kExitError;
};

// What a state index means, in a few English words.
const char* StateMeaning(int index);

// What the outcome of a command prints and the exit status it gives.
TCtlReport FormatOutcome(TCtlCommand command, const TCtlOutcome& outcome, bool json);

} // namespace tolvane::ctl

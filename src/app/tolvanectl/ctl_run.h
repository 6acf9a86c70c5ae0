#pragma once

#include "ctl_options.h"

#include "core/line_vocabulary.h"

#include <string>

namespace tolvane::ctl {

struct TCtlOutcome {
    using TKind = TOutcomeKind;
    TKind Kind = TKind::Error;
    std::string Body;    // the page as received (CP932), for a successful status check
    std::string Message; // UTF-8, for an error
};

// Sends the one request to the router and runs the application's event loop until its
// outcome arrives. Needs a QCoreApplication.
TCtlOutcome RunRequest(TCtlCommand command, const TRouterTarget& target);

} // namespace tolvane::ctl

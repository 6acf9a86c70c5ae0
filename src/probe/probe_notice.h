#pragma once

#include "core/internet_state.h"
#include "probe/probe_types.h"

#include <string>

namespace tolvane {

// Something the probing has to say for the log.
enum class TProbeNoticeKind {
    SettingsProblem,       // Detail: what in [Reachability] could not be used
    AutoUsesTcp,           // auto found no ping sockets allowed: tcp to port 443 instead
    CannotProbe,           // rounds send nothing; Detail: why (said once until one does)
    TargetUnreliable,      // Target failed while the others answered; Detail: how
    TargetAnswersAgain,    // Target answered again after that
    NetworkManagerChanged, // Nm is NetworkManager's new opinion, State the program's own
    StateChanged,          // State after Previous; Nm beside it
};

struct TProbeNotice {
    TProbeNoticeKind Kind = TProbeNoticeKind::SettingsProblem;
    std::string Target; // as the user wrote it
    std::string Detail; // English, from the system or the settings
    TInternetState State = TInternetState::Unknown;
    TInternetState Previous = TInternetState::Unknown;
    TNmConnectivity Nm = TNmConnectivity::Absent;
};

// The window's log text of a notice (UTF-8; it begins with the blank that follows the time,
// as the other log texts do).
std::string ProbeNoticeText(const TProbeNotice& notice);

} // namespace tolvane

#include "probe/probe_types.h"

namespace tolvane {

std::string_view ProbeMethodName(TProbeMethod method) {
    switch (method) {
    case TProbeMethod::Icmp:
        return "icmp";
    case TProbeMethod::Tcp:
        return "tcp";
    case TProbeMethod::Http:
        return "http";
    case TProbeMethod::Auto:
        break;
    }
    return "auto";
}

std::optional<TProbeMethod> ParseProbeMethod(std::string_view text) {
    for (const TProbeMethod method :
         {TProbeMethod::Auto, TProbeMethod::Icmp, TProbeMethod::Tcp, TProbeMethod::Http}) {
        if (text == ProbeMethodName(method))
            return method;
    }
    return std::nullopt;
}

std::string_view AnswerKindName(TAnswerKind kind) {
    switch (kind) {
    case TAnswerKind::Answered:
        return "answered";
    case TAnswerKind::LoginPage:
        return "login-page";
    case TAnswerKind::NoAnswer:
        return "no-answer";
    case TAnswerKind::NotProbed:
        break;
    }
    return "not-probed";
}

std::string_view NmConnectivityName(TNmConnectivity connectivity) {
    switch (connectivity) {
    case TNmConnectivity::Absent:
        return "absent";
    case TNmConnectivity::None:
        return "none";
    case TNmConnectivity::Portal:
        return "portal";
    case TNmConnectivity::Limited:
        return "limited";
    case TNmConnectivity::Full:
        return "full";
    case TNmConnectivity::Unknown:
        break;
    }
    return "unknown";
}

} // namespace tolvane

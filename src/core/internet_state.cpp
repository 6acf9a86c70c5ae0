#include "core/internet_state.h"

namespace tolvane {

TFaultLocation LocateFault(TLineCondition router, TInternetState internet) {
    // The nearest fault explains the ones behind it: a router out of reach hides the line,
    // a line that is not up hides the internet.
    if (router == TLineCondition::Unreachable)
        return TFaultLocation::HomeNetwork;
    if (router == TLineCondition::Down || router == TLineCondition::Changing ||
        router == TLineCondition::Manual)
        return TFaultLocation::Line;
    switch (internet) {
    case TInternetState::Degraded:
        return TFaultLocation::Quality;
    case TInternetState::Down:
    case TInternetState::LoginPage:
        // A router that refused the check, or has not been read, says nothing of the line:
        // the fault could be either side of it.
        return router == TLineCondition::Up ? TFaultLocation::BeyondLine : TFaultLocation::None;
    case TInternetState::Unknown:
    case TInternetState::Normal:
        break;
    }
    return TFaultLocation::None;
}

std::string_view InternetStateText(TInternetState state) {
    switch (state) {
    case TInternetState::Normal:
        return "正常";
    case TInternetState::Degraded:
        return "品質低下";
    case TInternetState::Down:
        return "不通";
    case TInternetState::LoginPage:
        return "ログインページ";
    case TInternetState::Unknown:
        break;
    }
    return "未確認";
}

std::string_view InternetStateName(TInternetState state) {
    switch (state) {
    case TInternetState::Normal:
        return "internet-up";
    case TInternetState::Degraded:
        return "internet-degraded";
    case TInternetState::Down:
        return "internet-down";
    case TInternetState::LoginPage:
        return "internet-login-page";
    case TInternetState::Unknown:
        break;
    }
    return "internet-unknown";
}

std::string_view FaultLocationText(TFaultLocation location) {
    switch (location) {
    case TFaultLocation::HomeNetwork:
        return "ルーターに届かない";
    case TFaultLocation::Line:
        return "回線";
    case TFaultLocation::BeyondLine:
        return "回線の先";
    case TFaultLocation::Quality:
        return "品質";
    case TFaultLocation::None:
        break;
    }
    return "";
}

std::string_view FaultLocationName(TFaultLocation location) {
    switch (location) {
    case TFaultLocation::HomeNetwork:
        return "home-network";
    case TFaultLocation::Line:
        return "line";
    case TFaultLocation::BeyondLine:
        return "beyond-line";
    case TFaultLocation::Quality:
        return "quality";
    case TFaultLocation::None:
        break;
    }
    return "none";
}

} // namespace tolvane

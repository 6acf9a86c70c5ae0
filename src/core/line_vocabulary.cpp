#include "core/line_vocabulary.h"

namespace tolvane {

const char* OutcomeKindName(TOutcomeKind kind) {
    switch (kind) {
    case TOutcomeKind::Success:
        return "success";
    case TOutcomeKind::Failure:
        return "failure";
    case TOutcomeKind::Error:
        break;
    }
    return "error";
}

int CategoryNumber(TLineCategory category) {
    return static_cast<int>(category);
}

TLineCategory CategoryFromNumber(int number) {
    switch (number) {
    case 1:
        return TLineCategory::Changing;
    case 2:
        return TLineCategory::Up;
    default:
        return TLineCategory::Down;
    }
}

const char* IncidentKindName(TIncidentKind kind) {
    switch (kind) {
    case TIncidentKind::LineDown:
        return "line-down";
    case TIncidentKind::RouterRefused:
        return "router-refused";
    case TIncidentKind::RouterUnreachable:
        return "router-unreachable";
    case TIncidentKind::ManualDisconnect:
        return "manual-disconnect";
    case TIncidentKind::InternetDown:
        return "internet-down";
    case TIncidentKind::InternetDegraded:
        return "internet-degraded";
    }
    return "";
}

const char* EventName(TLineEvent event) {
    switch (event) {
    case TLineEvent::LineUp:
        return "line-up";
    case TLineEvent::LineDown:
        return IncidentKindName(TIncidentKind::LineDown);
    case TLineEvent::Changing:
        return "changing";
    case TLineEvent::RouterRefused:
        return IncidentKindName(TIncidentKind::RouterRefused);
    case TLineEvent::RouterUnreachable:
        return IncidentKindName(TIncidentKind::RouterUnreachable);
    case TLineEvent::AddressChanged:
        return "address-changed";
    case TLineEvent::InternetDown:
        return IncidentKindName(TIncidentKind::InternetDown);
    case TLineEvent::InternetDegraded:
        return IncidentKindName(TIncidentKind::InternetDegraded);
    case TLineEvent::InternetUp:
        return "internet-up";
    }
    return "";
}

} // namespace tolvane

#include "watch/calm_alerts.h"

#include "core/texts.h"

#include <algorithm>
#include <utility>

namespace tolvane {

void TCalmAlerts::Configure(const TOptions& options) {
    Options = options;
    Options.AfterChecks = std::max(1, Options.AfterChecks);
}

std::vector<TAnnouncement> TCalmAlerts::Observe(const TCheckOutcome& check) {
    std::vector<TAnnouncement> out;
    const TLineCondition condition = ConditionOf(check);
    if (condition == Candidate) {
        ++CandidateChecks;
    } else {
        Candidate = condition;
        CandidateChecks = 1;
        CandidateSince = check.TimeMs;
    }
    // A refusal or no reply says nothing about the line: the outage neither starts nor ends.
    if ((condition == TLineCondition::Down || condition == TLineCondition::Changing) && OutageSince < 0)
        OutageSince = check.TimeMs;

    bool announcedUp = false;
    if (CandidateChecks == Options.AfterChecks) {
        if (Announced == TLineCondition::Unknown) {
            Announced = condition; // the first steady state is where the run starts, not a change
            AnnouncedState = check.StateName;
        } else if (condition != Announced) {
            TAnnouncement a;
            switch (condition) {
            case TLineCondition::Up:
                a.Event = TLineEvent::LineUp;
                break;
            case TLineCondition::Down:
                a.Event = TLineEvent::LineDown;
                break;
            case TLineCondition::Changing:
                a.Event = TLineEvent::Changing;
                break;
            case TLineCondition::Refused:
                a.Event = TLineEvent::RouterRefused;
                break;
            default:
                a.Event = TLineEvent::RouterUnreachable;
                break;
            }
            a.State = check.StateName;
            a.PreviousState = AnnouncedState;
            if (check.Kind == TOutcomeKind::Success)
                a.Category = check.Category;
            a.Address = check.Address;
            a.Check = check;
            if (condition == TLineCondition::Up && OutageSince >= 0 && CandidateSince >= OutageSince)
                a.DownSeconds = (CandidateSince - OutageSince) / 1000;
            Announced = condition;
            AnnouncedState = check.StateName;
            announcedUp = condition == TLineCondition::Up;
            out.push_back(std::move(a));
        }
        if (condition == TLineCondition::Up)
            OutageSince = -1;
    }

    if (condition == TLineCondition::Up && !check.Address.empty()) {
        if (check.Address == AddressCandidate) {
            ++AddressChecks;
        } else {
            AddressCandidate = check.Address;
            AddressChecks = 1;
        }
        if (AddressChecks == Options.AfterChecks && AddressCandidate != KnownAddress) {
            const std::string old = std::exchange(KnownAddress, AddressCandidate);
            if (announcedUp) {
                out.back().OldAddress = old; // the line back up tells its new address itself
            } else if (!old.empty() && Options.AddressChange) {
                TAnnouncement a;
                a.Event = TLineEvent::AddressChanged;
                a.State = check.StateName;
                a.PreviousState = AnnouncedState;
                a.Category = check.Category;
                a.Address = KnownAddress;
                a.OldAddress = old;
                a.Check = check;
                out.push_back(std::move(a));
            }
        }
    }
    return out;
}

std::vector<TAnnouncement> TCalmAlerts::ObserveInternet(TInternetState state, std::int64_t timeMs,
                                                        const TCheckOutcome& line) {
    // A login page is the internet not reached, for whoever is told.
    if (state == TInternetState::LoginPage)
        state = TInternetState::Down;
    if (state == TInternetState::Unknown) {
        // Probing paused (the line down, a command, sleep): the rounds start counting again.
        NetCandidate = TInternetState::Unknown;
        NetCandidateRounds = 0;
        return {};
    }
    if (state == NetCandidate) {
        ++NetCandidateRounds;
    } else {
        NetCandidate = state;
        NetCandidateRounds = 1;
        NetCandidateSince = timeMs;
    }
    if (state != TInternetState::Normal && NetTroubleSince < 0)
        NetTroubleSince = timeMs;
    if (NetCandidateRounds != Options.AfterChecks)
        return {};
    std::vector<TAnnouncement> out;
    if (NetAnnounced != TInternetState::Unknown && state != NetAnnounced) {
        TAnnouncement a;
        a.Event = state == TInternetState::Down       ? TLineEvent::InternetDown
                  : state == TInternetState::Degraded ? TLineEvent::InternetDegraded
                                                      : TLineEvent::InternetUp;
        a.Internet = state;
        a.State = line.StateName;
        if (line.Kind == TOutcomeKind::Success)
            a.Category = line.Category;
        a.Address = line.Address;
        a.Check = line;
        // From degraded down to not reached is the same trouble going on; back, it has ended.
        if (state == TInternetState::Normal && NetTroubleSince >= 0 && NetCandidateSince >= NetTroubleSince)
            a.DownSeconds = (NetCandidateSince - NetTroubleSince) / 1000;
        a.PreviousState = InternetStateName(NetAnnounced);
        out.push_back(std::move(a));
    }
    NetAnnounced = state; // the first steady state is where the run starts, not a change
    if (state == TInternetState::Normal)
        NetTroubleSince = -1;
    return out;
}

std::string AnnouncementText(const TAnnouncement& a, bool withAddress) {
    std::string text;
    switch (a.Event) {
    case TLineEvent::LineUp:
        text = std::string(Utf8(TText::NotifyUp)) + a.State;
        if (a.DownSeconds >= 0)
            text += Utf8With(TText::NotifyDownFor, DurationWords(a.DownSeconds));
        if (withAddress && !a.Address.empty() && !a.OldAddress.empty() && a.Address != a.OldAddress)
            text += Utf8With(TText::NotifyNewAddress, a.Address);
        break;
    case TLineEvent::LineDown:
        text = std::string(Utf8(TText::NotifyDown)) + a.State;
        break;
    case TLineEvent::Changing:
        text = std::string(Utf8(TText::NotifyChanging)) + a.State;
        break;
    case TLineEvent::RouterRefused:
        text = Utf8With(TText::NotifyRefused, std::to_string(a.Check.StatusCode));
        break;
    case TLineEvent::RouterUnreachable:
        text = std::string(Utf8(TText::NotifyUnreachable));
        break;
    case TLineEvent::AddressChanged:
        text = Utf8With(TText::NotifyAddress, a.Address);
        break;
    case TLineEvent::InternetDown:
        text = std::string(Utf8(TText::NotifyInternetDown));
        break;
    case TLineEvent::InternetDegraded:
        text = std::string(Utf8(TText::NotifyInternetDegraded));
        break;
    case TLineEvent::InternetUp:
        text = Utf8With(a.PreviousState == InternetStateName(TInternetState::Degraded)
                            ? TText::NotifyInternetQualityBack
                            : TText::NotifyInternetBack,
                        DurationWords(std::max<std::int64_t>(0, a.DownSeconds)));
        break;
    }
    return text;
}

} // namespace tolvane

#pragma once

#include "core/check_outcome.h"
#include "core/internet_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// One change worth telling, with what the hooks and the notification need. Texts are UTF-8.
struct TAnnouncement {
    TLineEvent Event = TLineEvent::LineDown;
    std::string State;                     // the state name the check read; empty for a refusal or no reply
    std::string PreviousState;             // the state of the announcement (or the first steady state) before
    std::optional<TLineCategory> Category; // the line's category; none for a refusal or no reply
    std::string Address;                   // the WAN address the check read, or empty
    std::string OldAddress;                // for a changed address: the one before
    std::int64_t DownSeconds = -1;         // for the line back up after an outage seen: how long it lasted
    TCheckOutcome Check;                   // the check that completed the change
    // For the internet's events: its state; State, Category, Address and Check are then the
    // line's as the last check read it, PreviousState the internet's state before (its ASCII
    // name), and DownSeconds how long it was not reached or poor, for InternetUp.
    std::optional<TInternetState> Internet;
};

// The calm rule: a change is announced once it has held for a number of checks, once per
// incident. The first steady state after start is only taken note of; a line that drops for
// fewer checks than that is no outage; the announcement that the line is back says how long
// it was not up, counted from the first check that found it so.
class TCalmAlerts {
public:
    struct TOptions {
        int AfterChecks = 2;
        bool AddressChange = false; // announce a changed WAN address while up
    };

    void Configure(const TOptions& options);
    // Takes one check's outcome; gives what it completes (usually nothing).
    std::vector<TAnnouncement> Observe(const TCheckOutcome& check);
    // Takes the internet's state after one round of probing (Unknown: probing stopped, which
    // is no round); `line` is the last check. The same rule as the line's, over rounds.
    std::vector<TAnnouncement> ObserveInternet(TInternetState state, std::int64_t timeMs,
                                               const TCheckOutcome& line);

private:
    TOptions Options;
    TLineCondition Candidate = TLineCondition::Unknown;
    int CandidateChecks = 0;
    std::int64_t CandidateSince = 0;
    TLineCondition Announced = TLineCondition::Unknown;
    std::string AnnouncedState;
    std::int64_t OutageSince = -1; // first check since the last steady up that found the line not up
    std::string AddressCandidate;
    int AddressChecks = 0;
    std::string KnownAddress;
    TInternetState NetCandidate = TInternetState::Unknown;
    int NetCandidateRounds = 0;
    std::int64_t NetCandidateSince = 0;
    TInternetState NetAnnounced = TInternetState::Unknown;
    std::int64_t NetTroubleSince = -1; // first round since the last steady Normal that was not
};

// The notification's text for an announcement (UTF-8).
std::string AnnouncementText(const TAnnouncement& announcement, bool withAddress);

} // namespace tolvane

#pragma once

#include "probe/probe_types.h"
#include "router/host_lookup.h"

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace tolvane {

// Turns a target into the addresses to send to, without blocking the event loop (names are
// looked up on a thread) and under the loopback rule: with TOLVANE_LOOPBACK_ONLY=1 nothing but
// a loopback address comes out, and no name but localhost is looked up.
class TTargetResolver {
public:
    // The addresses with the port set, or the answer the attempt ends with.
    struct TResult {
        std::vector<TIpAddress> Addresses;
        std::optional<TProbeAnswer> Answer;
    };

    // Abandons a resolution still running. `done` comes through the event loop of `context`.
    void Start(const TProbeTarget& target, std::uint16_t port, QObject* context,
               std::function<void(TResult)> done);
    void Abandon() { Lookup.Abandon(); }

private:
    THostLookup Lookup;
};

} // namespace tolvane

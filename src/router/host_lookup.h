#pragma once

#include "router/ip_address.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace tolvane {

// The answer of one name lookup.
struct TLookupResult {
    std::vector<TIpAddress> Addresses; // in the order the system gave them, each once
    std::string Error;                 // why there are none (UTF-8); empty when there are
};

// Looks a name (ASCII, as toAce gives it) up with getaddrinfo, which may wait for name
// servers: never on the thread of the window.
TLookupResult ResolveHost(const std::string& name);

// What a lookup runs on its thread; ResolveHost unless a test put a stand-in here (an empty
// function puts ResolveHost back). Lookups already running keep the one they started with.
using THostResolver = std::function<TLookupResult(const std::string& name)>;
void SetHostResolver(THostResolver resolver);

// One name lookup on a thread of its own. The answer reaches `done` through the event loop of
// `context`'s thread, unless the lookup was abandoned first; destroying it abandons it. The
// thread is detached and shares only a small state with this object, so a lookup abandoned
// (or still running at the end of the program) is simply never heard of again.
class THostLookup {
public:
    THostLookup() = default;
    THostLookup(const THostLookup&) = delete;
    THostLookup& operator=(const THostLookup&) = delete;
    ~THostLookup() { Abandon(); }

    // Abandons a lookup still running, then starts one for the name (UTF-8). `context` must
    // outlive this object (it is usually its owner). A text that is no host name is
    // refused without asking anyone, also through the event loop.
    void Start(const std::string& name, QObject* context, std::function<void(TLookupResult)> done);
    void Abandon();

private:
    struct TShared;
    std::shared_ptr<TShared> Shared;
};

} // namespace tolvane

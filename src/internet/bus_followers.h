#pragma once

#include "probe/probe_types.h"

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

// One follower of the system bus (logind's sleep signal, NetworkManager's opinion): it calls
// back on the event loop for as long as it lives.
class TBusFollower {
public:
    virtual ~TBusFollower() = default;
    // False when there is no bus to hear it on.
    virtual bool Listening() const = 0;
};

using TSleepCallback = std::function<void(bool sleeping)>; // true before a sleep, false after waking
using TNmCallback = std::function<void(TNmConnectivity connectivity)>;

// How the internet link comes by its followers once probing is on: linked in (the window
// program, the tests) or from the module tolvane-bus.so (the service, which otherwise maps no
// D-Bus library at all). An empty maker, or one that returns nothing, means no such follower:
// probing goes on without that opinion.
struct TBusFollowers {
    std::function<std::unique_ptr<TBusFollower>(TSleepCallback)> Sleep;
    std::function<std::unique_ptr<TBusFollower>(TNmCallback)> Nm;
};

inline constexpr char kBusModuleName[] = "tolvane-bus.so";
inline constexpr char kBusFactoryName[] = "tolvane_system_bus_followers";
// Raised whenever TBusFollower, TBusFollowers or the callbacks change shape.
inline constexpr int kBusInterfaceVersion = 1;
using TGetBusFollowers = bool (*)(int interfaceVersion, TBusFollowers* followers);

// The followers from the module, loaded at the first call of either maker (never before, and
// once). When it is missing or cannot be loaded the makers return nothing and the reason goes
// to log, once. moduleDir: where to look; empty means ModuleFolders of the running program.
TBusFollowers ModuleBusFollowers(std::function<void(const QString&)> log, QString moduleDir = {});

} // namespace tolvane

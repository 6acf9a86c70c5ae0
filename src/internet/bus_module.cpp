// The entry of the system bus module: the service loads it only once probing is on, so that
// Qt D-Bus and libdbus (and the libsystemd it brings) cost nothing otherwise.
#include "internet/linked_bus_followers.h"

extern "C" Q_DECL_EXPORT bool tolvane_system_bus_followers(int interfaceVersion,
                                                           tolvane::TBusFollowers* followers) {
    if (interfaceVersion != tolvane::kBusInterfaceVersion)
        return false;
    *followers = tolvane::LinkedBusFollowers();
    return true;
}

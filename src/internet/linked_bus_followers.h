#pragma once

#include "internet/bus_followers.h"

#include <QDBusConnection>

#include <optional>

namespace tolvane {

// The followers over Qt D-Bus, linked in: logind's sleep signal on the system bus, and
// NetworkManager's Connectivity on nmBus (none: the system bus; tests give a private one).
TBusFollowers LinkedBusFollowers(std::optional<QDBusConnection> nmBus = std::nullopt);

} // namespace tolvane

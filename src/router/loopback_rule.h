#pragma once

#include "router/ip_address.h"

#include <string>
#include <vector>

namespace tolvane {

// TOLVANE_LOOPBACK_ONLY=1: nothing may be sent to an address off this machine, nor a name
// server asked that may be off it. The router client and the internet probes share this rule.
bool LoopbackOnly();

// Under the loopback rule only "localhost" is looked up, and the hosts file answers it. Any
// other name, "*.localhost" included, goes to the system's name servers, which may be off
// this machine. A text that is no valid host name at all is handed on as well: the lookup
// rejects it without asking anyone.
bool MayLookUpUnderLoopbackRule(const std::string& host);

// The first address of the list that is not on this machine, or null.
const TIpAddress* FirstOffMachine(const std::vector<TIpAddress>& addresses);

} // namespace tolvane

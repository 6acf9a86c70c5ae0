#pragma once

#include "core/polling.h"

#include <string>

class QTimer;

namespace tolvane {

// Gives the timer the interval read from the text (see PollingIntervalMs). A changed
// interval restarts the count, the same interval leaves the running count alone, 0 stops
// the ticks. A strict conversion that fails leaves the timer as it was.
void SetPollingInterval(QTimer& timer, const std::string& text, TConversion conversion);
// The same rule for an interval in milliseconds.
void SetPollingIntervalMs(QTimer& timer, int ms);

} // namespace tolvane

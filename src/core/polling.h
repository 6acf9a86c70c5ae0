#pragma once

#include <string>

namespace tolvane {

enum class TConversion { Strict, Lenient };

// The polling interval in milliseconds for the interval text (UTF-8, whole seconds):
// 0 for no ticks. Strict throws TError for a text that is not a whole number; lenient reads
// it as 0. Negative numbers give 0 too; numbers too large for a timer are held at its
// largest interval.
int PollingIntervalMs(const std::string& text, TConversion conversion);

} // namespace tolvane

#include "monitor/polling_timer.h"

#include <QTimer>

namespace tolvane {

void SetPollingInterval(QTimer& timer, const std::string& text, TConversion conversion) {
    SetPollingIntervalMs(timer, PollingIntervalMs(text, conversion));
}

void SetPollingIntervalMs(QTimer& timer, int ms) {
    if (ms <= 0) {
        timer.setInterval(0);
        timer.stop();
        return;
    }
    if (ms == timer.interval())
        return;
    timer.start(ms);
}

} // namespace tolvane

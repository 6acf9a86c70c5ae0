#include "ui/polling_timer.h"

#include <QTimer>

namespace tolvane {

void SetPollingInterval(QTimer& timer, const std::string& text, TConversion conversion) {
    const int interval = PollingIntervalMs(text, conversion);
    if (interval == 0) {
        timer.setInterval(0);
        timer.stop();
        return;
    }
    if (interval == timer.interval())
        return;
    timer.start(interval);
}

} // namespace tolvane

#include "probe/probe_time.h"

#include <QDateTime>
#include <QTimer>

namespace tolvane {
namespace {

class TQtProbeTimer : public TProbeTimer {
public:
    TQtProbeTimer() {
        Timer.setSingleShot(true);
        QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] {
            // The handler may start the timer again.
            const std::function<void()> fire = Fire;
            if (fire)
                fire();
        });
    }
    void Start(int ms, std::function<void()> fire) override {
        Fire = std::move(fire);
        Timer.start(ms);
    }
    void Stop() override { Timer.stop(); }
    bool Active() const override { return Timer.isActive(); }

private:
    QTimer Timer;
    std::function<void()> Fire;
};

class TSystemProbeTime : public TProbeTime {
public:
    std::int64_t NowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<TProbeTimer> MakeTimer() override { return std::make_unique<TQtProbeTimer>(); }
};

} // namespace

TProbeTime& SystemProbeTime() {
    static TSystemProbeTime time;
    return time;
}

} // namespace tolvane

#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

// A one-shot timer.
class TProbeTimer {
public:
    virtual ~TProbeTimer() = default;
    // Replaces a pending start.
    virtual void Start(int ms, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// The clock and timers the probing runs on: the system's, or a simulated one in tests and
// benchmarks, where an hour passes in an instant.
class TProbeTime {
public:
    virtual ~TProbeTime() = default;
    virtual std::int64_t NowMs() const = 0; // UTC milliseconds since the epoch
    virtual std::unique_ptr<TProbeTimer> MakeTimer() = 0;
};

// The wall clock and QTimer (of the thread that makes the timers).
TProbeTime& SystemProbeTime();

} // namespace tolvane

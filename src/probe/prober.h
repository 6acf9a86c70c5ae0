#pragma once

#include "probe/probe_types.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tolvane {

// Asks one target once. The caller bounds the wait: it cancels an attempt that takes too long.
class TProber {
public:
    using TDone = std::function<void(TProbeAnswer)>;
    virtual ~TProber() = default;
    // Starts an attempt (ending one still running without a word). `done` is called once,
    // always from the event loop, never from within Start, unless Cancel comes first.
    virtual void Start(const TProbeTarget& target, TDone done) = 0;
    virtual void Cancel() = 0;
};

// The real prober of a method (not Auto).
std::unique_ptr<TProber> MakeProber(TProbeMethod method, const std::string& httpResponse = {});

// What the three real probers share: delivery through the event loop, once per attempt, and
// the time from sending to the answer.
class TProberBase : public QObject, public TProber {
public:
    void Cancel() override;

protected:
    // Begins an attempt; returns its number, which Finish checks.
    void Begin(TDone done);
    void MarkSent() { SentAt = std::chrono::steady_clock::now(); }
    std::int64_t SinceSentUs() const;
    // Ends the attempt with its answer, through the event loop. Later calls are dropped.
    void Finish(TProbeAnswer answer);
    // Closes sockets and stops lookups; called when an attempt ends in any way.
    virtual void Stop() = 0;
    bool Running() const { return static_cast<bool>(Done); }

private:
    TDone Done;
    std::uint64_t Attempt = 0;
    std::chrono::steady_clock::time_point SentAt;
};

} // namespace tolvane

#pragma once

#include "history/history_event.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace tolvane {
// Readable failures: one event as a line of its fields.
inline void PrintTo(const THistoryEvent& e, std::ostream* out) {
    *out << "{t=" << e.TimeMs << " kind=" << static_cast<int>(e.Kind)
         << " outcome=" << static_cast<int>(e.Outcome) << " index=" << e.StateIndex
         << " category=" << e.Category << " state=" << e.State << " status=" << e.Status
         << " message=" << e.Message << " address=" << e.Address << " detail=" << e.Detail << "}";
}
inline void PrintTo(THistoryKind kind, std::ostream* out) {
    *out << static_cast<int>(kind);
}
} // namespace tolvane

// Short builders for event tables; times are given in seconds.
namespace tolvane::test {

inline THistoryEvent Mark(THistoryKind kind, std::int64_t seconds, int detail = 0) {
    THistoryEvent event;
    event.Kind = kind;
    event.TimeMs = seconds * 1000;
    event.Detail = detail;
    return event;
}
inline THistoryEvent Start(std::int64_t s) {
    return Mark(THistoryKind::Start, s);
}
inline THistoryEvent Stop(std::int64_t s) {
    return Mark(THistoryKind::Stop, s);
}
inline THistoryEvent Lost(std::int64_t s) {
    return Mark(THistoryKind::Lost, s);
}
inline THistoryEvent Pause(std::int64_t s) {
    return Mark(THistoryKind::Pause, s, kPauseSleep);
}
inline THistoryEvent Resume(std::int64_t s) {
    return Mark(THistoryKind::Resume, s, kPauseSleep);
}

inline THistoryEvent State(std::int64_t s, int index, int category, const char* name) {
    THistoryEvent event = Mark(THistoryKind::Check, s);
    event.StateIndex = index;
    event.Category = category;
    event.State = name;
    event.Status = 200;
    return event;
}
inline THistoryEvent Up(std::int64_t s) {
    return State(s, 4, 2, "通信中");
}
inline THistoryEvent Down(std::int64_t s) {
    return State(s, 6, 0, "未通信");
}
inline THistoryEvent Dialling(std::int64_t s) {
    return State(s, 2, 1, "ダイヤル中");
}
inline THistoryEvent Refused(std::int64_t s, int status = 401) {
    THistoryEvent event = Mark(THistoryKind::Check, s);
    event.Outcome = THistoryOutcome::Refused;
    event.Status = status;
    return event;
}
inline THistoryEvent Internet(std::int64_t s, int state) {
    return Mark(THistoryKind::Internet, s, state);
}
inline THistoryEvent Unreachable(std::int64_t s, const char* message = "timeout") {
    THistoryEvent event = Mark(THistoryKind::Check, s);
    event.Outcome = THistoryOutcome::Unreachable;
    event.Message = message;
    return event;
}

} // namespace tolvane::test

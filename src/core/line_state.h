#pragma once

#include "core/line_vocabulary.h"

#include <array>
#include <string>
#include <string_view>

namespace tolvane {

// Slots 1-10: the state names as the router's page writes them, CP932 bytes (8-10 stay empty).
// Slots 0 and 11 hold nothing: the router's address and the line's current state are the line
// monitor's.
using TLineStateTable = std::array<std::string, 12>;

constexpr int kStateNotFound = -1;

// Writes the seven state names into slots 1 to 7.
void FillStateNames(TLineStateTable& table);

// The stretch of the page between the first start marker and the first end marker
// after it, bytes as received; empty when either is missing or they touch.
std::string ExtractStateText(std::string_view page, std::string_view startMarker, std::string_view endMarker);

// The lowest slot 1-10 whose non-empty name occurs in text, or -1.
int FindStateIndex(const TLineStateTable& table, std::string_view text);

// Up for 4, changing for 2, 3 and 5, down for everything else.
TLineCategory StateCategory(int stateIndex);

// The name of the state at index as the program shows it (UTF-8): the table's name, or "不明"
// for an index that names no state.
std::string StateName(const TLineStateTable& table, int stateIndex);

// Reads a whole status page: the state index found between the two page markers.
int ReadStatePage(const TLineStateTable& table, std::string_view page);

// The WAN address on a status page: the first IPv4 address (dotted quad, each part 0-255)
// within kWanAddressReach bytes after the end marker "割当IPアドレス"; empty when none.
inline constexpr std::size_t kWanAddressReach = 400;
std::string ExtractWanAddress(std::string_view page);

} // namespace tolvane

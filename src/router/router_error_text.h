#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The router link's error messages are English (tolvanectl prints them, the history keeps
// them); the window shows them in Japanese. Takes one of the link's messages (UTF-8) and
// gives the window's text, with the address, name or number it names kept as it is; empty
// for a message the link does not make (the caller says it in general words).
std::string RouterErrorJapanese(std::string_view message);

} // namespace tolvane

#pragma once

#include <string>

namespace tolvane::sim {

// The router's status page for a state index 1-7, in CP932, laid out as a table of
// caption and value rows like the real administration page.
std::string BuildStatusPage(int stateIndex);

// The state name for an index 1-7 as UTF-8.
std::string StateNameUtf8(int stateIndex);

// A short CP932 HTML page for replies other than the status page.
std::string BuildShortPage(int statusCode, const std::string& utf8Text);

// The reason phrase of the status line ("OK", "Unauthorized", ...).
const char* ReasonPhrase(int statusCode);

} // namespace tolvane::sim

#pragma once

#include <string_view>

namespace tolvane {

// NetworkManager's rule for its connectivity check: with an expected text, the body must begin
// with it; without one, the reply must be 204, or 200 with an empty body. Any other reply
// comes from something between here and the internet, typically a login page.
enum class THttpVerdict { Online, LoginPage };

THttpVerdict JudgeHttpReply(int status, std::string_view body, std::string_view expected);

} // namespace tolvane

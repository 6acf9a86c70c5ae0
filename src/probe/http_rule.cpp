#include "probe/http_rule.h"

namespace tolvane {

THttpVerdict JudgeHttpReply(int status, std::string_view body, std::string_view expected) {
    if (expected.empty())
        return status == 204 || (status == 200 && body.empty()) ? THttpVerdict::Online
                                                                : THttpVerdict::LoginPage;
    return body.starts_with(expected) ? THttpVerdict::Online : THttpVerdict::LoginPage;
}

} // namespace tolvane

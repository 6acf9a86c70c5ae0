#pragma once

#include "router/router_address.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QObject;

namespace tolvane {

// Command codes handed to the outcome events: 0 for the check (GET), 3 for connect and
// disconnect (both POST), so a reaction cannot tell a connect from a disconnect.
enum TCmdType : int { CmdGet = 0, CmdPost = 3 };

struct THeaderInfo {
    std::string UserId;   // CP932 bytes
    std::string Password; // CP932 bytes
};

// The caller's handlers of one request. Exactly one of them is called per request.
struct TResultHandlers {
    std::function<void(int cmd, const std::string& body)> OnSuccess; // status 0-298, body as received
    std::function<void(int cmd)> OnFailure;                          // status 400 and above
    std::function<void(const std::string& message)> OnError;         // everything else (UTF-8 text)
};

// What the line monitor and tolvanectl need of the link to the router: one request at a time,
// asynchronous, its outcome delivered to the handlers while `context` lives (a null context:
// always). TNMHTTP is the real one; tests and benchmarks put their own in its place.
class TRouterLink {
public:
    virtual ~TRouterLink() = default;
    // GET the page (a path below the router's root, "diag/line.cgi"): command code 0.
    virtual void Get(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
                     QObject* context, TResultHandlers handlers) = 0;
    // POST the bytes of bodyFile to the page: command code 3.
    virtual void Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
                      const QString& bodyFile, QObject* context, TResultHandlers handlers) = 0;
    // True while a request is in flight.
    virtual bool Busy() const = 0;
    // The status of the last reply; 0 when the last request got none.
    virtual int LastStatusCode() const = 0;
};

} // namespace tolvane

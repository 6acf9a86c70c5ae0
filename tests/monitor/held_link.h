#pragma once

#include "core/cp932.h"
#include "monitor/line_monitor.h"
#include "router/router_link.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// A link that answers when the test says so.
class THeldLink : public TRouterLink {
public:
    void Get(const TRouterAddress&, std::string_view, const THeaderInfo& credentials, QObject*,
             TResultHandlers handlers) override {
        Start(credentials, std::move(handlers));
    }
    void Post(const TRouterAddress&, std::string_view, const THeaderInfo& credentials, const QString&,
              QObject*, TResultHandlers handlers) override {
        Start(credentials, std::move(handlers));
    }
    bool Busy() const override { return Pending.has_value(); }
    int LastStatusCode() const override { return 200; }
    void Answer(const std::string& page) {
        TResultHandlers handlers = std::move(*Pending);
        Pending.reset();
        handlers.OnSuccess(0, page);
    }
    std::vector<THeaderInfo> Sent;

private:
    void Start(const THeaderInfo& credentials, TResultHandlers handlers) {
        if (Pending) {
            handlers.OnError("Another request to the router is still in progress");
            return;
        }
        Sent.push_back(credentials);
        Pending = std::move(handlers);
    }
    std::optional<TResultHandlers> Pending;
};

inline TLineMonitorOptions Over(TRouterLink& link) {
    TLineMonitorOptions options;
    options.Link = &link;
    return options;
}

inline std::string Page(const char* state) {
    return Utf8ToCp932(std::string("回線状態<b>") + state + "</b>割当IPアドレス");
}

} // namespace tolvane::test

#include "ctl_run.h"

#include "core/cp932.h"
#include "core/error.h"
#include "router/nmhttp.h"
#include "router/requests.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <optional>

namespace tolvane::ctl {

TCtlOutcome RunRequest(TCtlCommand command, const TRouterTarget& target) {
    using TKind = TCtlOutcome::TKind;
    std::optional<TCtlOutcome> outcome;
    QObject context;
    const auto finish = [&outcome](TCtlOutcome result) {
        if (outcome)
            return;
        outcome = std::move(result);
        // Queued, so that an outcome delivered before the loop runs still ends it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    TResultHandlers handlers;
    handlers.OnSuccess = [&finish](int, const std::string& body) { finish({TKind::Success, body, {}}); };
    handlers.OnFailure = [&finish](int) { finish({TKind::Failure, {}, {}}); };
    handlers.OnError = [&finish](const std::string& message) { finish({TKind::Error, {}, message}); };

    const TRouterAddress router = TRouterAddress::Parse(Utf8ToCp932(target.Address.toStdString()));
    const std::string user = Utf8ToCp932(target.User.toStdString());
    const std::string password = Utf8ToCp932(target.Password.toStdString());

    TNMHTTP http;
    // No reply header file: nothing reads it, and a script's current folder (home under cron, "/"
    // for a service) is no place to write one, least of all after the router has acted.
    http.Header.clear();
    // The request body file lives in a private folder of our own, never beside the program.
    QTemporaryDir bodyDir;
    try {
        if (command == TCtlCommand::Status) {
            SendCheckRequest(http, router, user, password, &context, handlers);
        } else {
            if (!bodyDir.isValid())
                throw TError("cannot create a temporary folder for the request body: " +
                             bodyDir.errorString().toStdString());
            const QString bodyFile = bodyDir.filePath(QStringLiteral("http1.tmp"));
            if (command == TCtlCommand::Connect)
                SendConnectRequest(http, router, user, password, bodyFile, &context, handlers);
            else
                SendDisconnectRequest(http, router, user, password, bodyFile, &context, handlers);
        }
    } catch (const TError& error) {
        finish({TKind::Error, {}, error.what()});
    }
    if (!outcome)
        QCoreApplication::exec();
    if (!outcome)
        return {TKind::Error, {}, "the request ended without an outcome"};
    return *outcome;
}

} // namespace tolvane::ctl

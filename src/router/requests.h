#pragma once

#include "router/router_address.h"
#include "router/router_link.h"

#include <QString>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr std::string_view kConnectFormLine = "SEL_CONNECT=1&CONNECT=TRUE";
inline constexpr std::string_view kDisconnectFormLine = "DISCONNECT=TRUE";
inline constexpr std::string_view kStatusPage = "diag/line.cgi";

// Deletes the file at path if there is one, then writes formLine + CR LF anew.
// Throws TFileWriteError when the file cannot be written. Never follows a symbolic link
// planted at the path.
void WriteRequestBody(const QString& path, std::string_view formLine);

// GETs "diag/line.cgi" of the router with the credentials (command code 0).
void SendCheckRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                      const std::string& password, QObject* context, TResultHandlers handlers);

// Writes the request body file (a TFileWriteError escapes to the caller; nothing is sent
// and the credentials are not set), then POSTs it with the credentials (command code 3).
// The success reaction begins by deleting the request body file.
void SendConnectRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                        const std::string& password, const QString& bodyFilePath, QObject* context,
                        TResultHandlers handlers);
void SendDisconnectRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                           const std::string& password, const QString& bodyFilePath, QObject* context,
                           TResultHandlers handlers);

} // namespace tolvane

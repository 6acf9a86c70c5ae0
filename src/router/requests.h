#pragma once

#include "router/nmhttp.h"

#include <QString>
#include <string>
#include <string_view>

class QTimer;

namespace tolvane {

inline constexpr std::string_view kConnectFormLine = "SEL_CONNECT=1&CONNECT=TRUE";
inline constexpr std::string_view kDisconnectFormLine = "DISCONNECT=TRUE";
inline constexpr std::string_view kStatusPage = "diag/line.cgi";

// Deletes the file at path if there is one, then writes formLine + CR LF anew.
// Throws TFileWriteError when the file cannot be written. Never follows a symbolic link
// planted at the path.
void WriteRequestBody(const QString& path, std::string_view formLine);

// Sets the credentials and GETs baseUrl + "diag/line.cgi" (command code 0).
void SendCheckRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                      const std::string& password, QObject* context, TResultHandlers handlers);

// Writes the request body file (a TFileWriteError escapes to the caller; nothing is sent
// and the credentials are not set), then sets the credentials and POSTs it (command code 3).
// The success reaction begins by deleting the request body file.
void SendConnectRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                        const std::string& password, const QString& bodyFilePath, QObject* context,
                        TResultHandlers handlers);
void SendDisconnectRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                           const std::string& password, const QString& bodyFilePath, QObject* context,
                           TResultHandlers handlers);

enum class TConversion { Strict, Lenient };

// Interval := whole number read from text (CP932 bytes) x 1000 ms. Strict throws TError for a text that
// is not a whole number; lenient reads it as 0. A changed interval restarts the count,
// the same interval leaves the running count alone, 0 stops the ticks. Negative numbers
// stop the ticks too; numbers too large for the timer are held at its largest interval.
void SetPollingInterval(QTimer& timer, const std::string& text, TConversion conversion);

} // namespace tolvane

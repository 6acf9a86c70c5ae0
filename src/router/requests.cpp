#include "router/requests.h"

#include "core/cp932.h"
#include "core/error.h"
#include "core/texts.h"
#include "core/whole_number.h"
#include "router/fresh_file.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace tolvane {
namespace {

[[noreturn]] void ThrowWriteError(const QString& path, const QString& reason) {
    throw TFileWriteError(Utf8With(TText::SettingsWriteError, QDir::toNativeSeparators(path).toStdString()) +
                          " (" + reason.toStdString() + ")");
}

void SendPostRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                     const std::string& password, const QString& bodyFilePath, std::string_view formLine,
                     QObject* context, TResultHandlers handlers) {
    WriteRequestBody(bodyFilePath, formLine);
    http.HeaderInfo.UserId = userId;
    http.HeaderInfo.Password = password;
    // The body file has done its work once the router took it; after a failure or an error
    // it stays until the next posting request rewrites it.
    handlers.OnSuccess = [bodyFilePath, onSuccess = std::move(handlers.OnSuccess)](int cmd,
                                                                                   const std::string& body) {
        QFile::remove(bodyFilePath);
        if (onSuccess)
            onSuccess(cmd, body);
    };
    http.Post(baseUrl + std::string(kStatusPage), bodyFilePath, context, std::move(handlers));
}

} // namespace

void WriteRequestBody(const QString& path, std::string_view formLine) {
    QFile file(path);
    if (!OpenFreshFile(file))
        ThrowWriteError(path, file.errorString());
    QByteArray bytes(formLine.data(), static_cast<qsizetype>(formLine.size()));
    bytes.append("\r\n");
    if (file.write(bytes) != bytes.size() || !file.flush())
        ThrowWriteError(path, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        ThrowWriteError(path, file.errorString());
}

void SendCheckRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                      const std::string& password, QObject* context, TResultHandlers handlers) {
    http.HeaderInfo.UserId = userId;
    http.HeaderInfo.Password = password;
    http.Get(baseUrl + std::string(kStatusPage), context, std::move(handlers));
}

void SendConnectRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                        const std::string& password, const QString& bodyFilePath, QObject* context,
                        TResultHandlers handlers) {
    SendPostRequest(http, baseUrl, userId, password, bodyFilePath, kConnectFormLine, context,
                    std::move(handlers));
}

void SendDisconnectRequest(TNMHTTP& http, const std::string& baseUrl, const std::string& userId,
                           const std::string& password, const QString& bodyFilePath, QObject* context,
                           TResultHandlers handlers) {
    SendPostRequest(http, baseUrl, userId, password, bodyFilePath, kDisconnectFormLine, context,
                    std::move(handlers));
}

void SetPollingInterval(QTimer& timer, const std::string& text, TConversion conversion) {
    const auto seconds = ParseWholeNumber(text);
    if (!seconds && conversion == TConversion::Strict)
        throw TError(Utf8With(TText::NotAnInteger, Cp932ToUtf8(text)));
    const std::int64_t ms = static_cast<std::int64_t>(seconds.value_or(0)) * 1000;
    const int interval =
        ms <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
    if (interval == 0) {
        timer.setInterval(0);
        timer.stop();
        return;
    }
    if (interval == timer.interval())
        return;
    timer.start(interval);
}

} // namespace tolvane

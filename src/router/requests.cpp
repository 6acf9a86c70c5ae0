#include "router/requests.h"

#include "core/error.h"
#include "core/texts.h"
#include "router/fresh_file.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace tolvane {
namespace {

[[noreturn]] void ThrowWriteError(const QString& path, const QString& reason) {
    throw TFileWriteError(Utf8With(TText::SettingsWriteError, QDir::toNativeSeparators(path).toStdString()) +
                          " (" + reason.toStdString() + ")");
}

void SendPostRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                     const std::string& password, const QString& bodyFilePath, std::string_view formLine,
                     QObject* context, TResultHandlers handlers) {
    WriteRequestBody(bodyFilePath, formLine);
    // The body file has done its work once the router took it; after a failure or an error
    // it stays until the next posting request rewrites it.
    handlers.OnSuccess = [bodyFilePath, onSuccess = std::move(handlers.OnSuccess)](int cmd,
                                                                                   const std::string& body) {
        QFile::remove(bodyFilePath);
        if (onSuccess)
            onSuccess(cmd, body);
    };
    link.Post(router, kStatusPage, {userId, password}, bodyFilePath, context, std::move(handlers));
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

void SendCheckRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                      const std::string& password, QObject* context, TResultHandlers handlers) {
    link.Get(router, kStatusPage, {userId, password}, context, std::move(handlers));
}

void SendConnectRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                        const std::string& password, const QString& bodyFilePath, QObject* context,
                        TResultHandlers handlers) {
    SendPostRequest(link, router, userId, password, bodyFilePath, kConnectFormLine, context,
                    std::move(handlers));
}

void SendDisconnectRequest(TRouterLink& link, const TRouterAddress& router, const std::string& userId,
                           const std::string& password, const QString& bodyFilePath, QObject* context,
                           TResultHandlers handlers) {
    SendPostRequest(link, router, userId, password, bodyFilePath, kDisconnectFormLine, context,
                    std::move(handlers));
}

} // namespace tolvane

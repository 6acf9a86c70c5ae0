#include "export/metrics_server.h"

#include "export/metrics_text.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace tolvane {
namespace {

constexpr char kIndexPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tolvane</title></head>\n"
    "<body><h1>Tolvane</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

bool LoopbackOnly() {
    return qEnvironmentVariable("TOLVANE_LOOPBACK_ONLY") == QLatin1String("1");
}

} // namespace

std::optional<TListenAddress> ParseListenAddress(const QString& text, QString* error) {
    const QString given = text.trimmed();
    const qsizetype colon = given.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : given.left(colon);
    const QString portText = colon < 0 ? QString() : given.mid(colon + 1);
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    if (host.isEmpty() || !portOk || port > 65535 || portText.startsWith(u'+')) {
        *error = QStringLiteral("[Metrics] Listen=%1 is not ADDRESS:PORT").arg(given);
        return std::nullopt;
    }
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host) ||
             (address.protocol() == QAbstractSocket::IPv6Protocol && !bracketed)) {
        *error = QStringLiteral("[Metrics] Listen=%1: %2 is not an IP address (an IPv6 one in brackets)")
                     .arg(given, host);
        return std::nullopt;
    }
    if (LoopbackOnly() && !address.isLoopback()) {
        *error = QStringLiteral("TOLVANE_LOOPBACK_ONLY=1: [Metrics] Listen=%1 is not a loopback address")
                     .arg(given);
        return std::nullopt;
    }
    return TListenAddress{address, static_cast<quint16>(port)};
}

TMetricsServer::TMetricsServer(QObject* parent) : QObject(parent) {}

TMetricsServer::~TMetricsServer() = default;

bool TMetricsServer::Listen(const TListenAddress& address, QString* error) {
    Server = std::make_unique<QHttpServer>();
    Server->route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [] {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), QByteArray(kIndexPage));
    });
    Server->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(
            QByteArray(kMetricsContentType.data(), qsizetype(kMetricsContentType.size())), Text);
    });
    // Our own socket, so that a failure says why.
    auto* socket = new QTcpServer(Server.get());
    if (!socket->listen(address.Address, address.Port)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(address.Address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]:%2").arg(address.Address.toString()).arg(address.Port)
                              : QStringLiteral("%1:%2").arg(address.Address.toString()).arg(address.Port),
                          socket->errorString());
        Server.reset();
        return false;
    }
    Server->bind(socket);
    Port_ = socket->serverPort();
    return true;
}

} // namespace tolvane

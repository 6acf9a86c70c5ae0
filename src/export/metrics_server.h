#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QHttpServer;

namespace tolvane {

struct TListenAddress {
    QHostAddress Address;
    quint16 Port = 0;
};

// "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT"; nothing, with the reason in *error,
// for anything else. With TOLVANE_LOOPBACK_ONLY=1 only a loopback address is taken.
std::optional<TListenAddress> ParseListenAddress(const QString& text, QString* error);

// The HTTP endpoint: "/" a small page that links "/metrics", "/metrics" the text it was last
// given, in the exposition format's content type. Runs on this thread's event loop.
class TMetricsServer : public QObject {
    Q_OBJECT
public:
    explicit TMetricsServer(QObject* parent = nullptr);
    ~TMetricsServer() override;

    // Binds the address; false with the reason in *error when it cannot.
    bool Listen(const TListenAddress& address, QString* error);
    quint16 Port() const { return Port_; }
    void SetText(QByteArray text) { Text = std::move(text); }

private:
    std::unique_ptr<QHttpServer> Server;
    QByteArray Text;
    quint16 Port_ = 0;
};

} // namespace tolvane

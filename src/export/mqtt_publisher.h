#pragma once

#include "export/export_interface.h"
#include "export/export_snapshot.h"
#include "export/ha_discovery.h"
#include "router/host_lookup.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace tolvane {

struct TMqttOptions {
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 1883;
    QString User;
    QString Password;
    QString CaFile; // TLS when set
    TMqttNames Names;
    int KeepAliveSeconds = 30;
    int ConnectTimeoutMs = 10'000;
    int FirstRetryMs = 1'000; // the wait before the first new try; doubled up to MaxRetryMs
    int MaxRetryMs = 60'000;
};

// Publishes the snapshot to an MQTT broker through libmosquitto, on this thread's event loop:
// the socket is watched by socket notifiers, a timer drives keep-alive, and only the name
// lookup runs on a thread of its own (getaddrinfo may wait for name servers). A broker that
// is down or slow costs a check nothing: nothing here ever waits for it.
class TMqttPublisher : public QObject {
    Q_OBJECT
public:
    TMqttPublisher(TMqttOptions options, TExportCallbacks callbacks, QObject* parent = nullptr);
    ~TMqttPublisher() override; // says "offline" to a broker it is connected to

    // Begins connecting; after a failure it tries again by itself, further apart each time.
    void Start();
    // Publishes what changed; while not connected it is kept for the next connection.
    void Update(const TExportSnapshot& snapshot);
    bool Connected() const { return Connected_; }
    // The wait before the next try, 0 while connected or connecting.
    int RetryDelayMs() const { return RetryTimer.isActive() ? RetryTimer.interval() : 0; }

private:
    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);

    void Connect();
    void LinkUp();
    void ConnectTo(const std::string& address);
    void Failed(const QString& why);
    void LinkLost(const QString& why);
    void Retry();
    void ReadReady();
    void WriteReady();
    void LoopFailed(int rc);
    void Misc();
    void SyncNotifiers();
    void DropNotifiers();
    void HandleMessage(const QByteArray& topic, const QByteArray& payload);
    void PublishAll();
    void PublishStates();
    void Publish(const TMqttMessage& message);
    void Log(TExportLogLevel level, const QString& text);

    TMqttOptions Options;
    TExportCallbacks Callbacks;
    mosquitto* Mosq = nullptr;
    THostLookup Lookup;
    QSocketNotifier* ReadNotifier = nullptr;
    QSocketNotifier* WriteNotifier = nullptr;
    int NotifiedSocket = -1;
    QTimer MiscTimer;
    QTimer ConnectTimer;
    QTimer RetryTimer;
    int NextRetryMs = 0;
    bool Connected_ = false;
    bool Started = false;
    bool EverConnected = false;
    QString LastComplaint; // the outage's first failure: said once, until the link works again
    bool IgnoredCommandLogged = false;
    TExportSnapshot Snapshot;
    bool HaveSnapshot = false;
    QByteArray SentDiscovery; // the discovery configs last sent, to resend them on a change
    QByteArray SentStateJson;
    QString ConnectedTo;
};

} // namespace tolvane

#include "export/mqtt_publisher.h"

#include <QSocketNotifier>

#include <mosquitto.h>

#include <cstring>
#include <mutex>

namespace tolvane {
namespace {

bool LoopbackOnly() {
    return qEnvironmentVariable("TOLVANE_LOOPBACK_ONLY") == QLatin1String("1");
}

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString Error(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

TMqttPublisher::TMqttPublisher(TMqttOptions options, TExportCallbacks callbacks, QObject* parent)
    : QObject(parent), Options(std::move(options)), Callbacks(std::move(callbacks)) {
    InitLibrary();
    MiscTimer.setInterval(1000);
    connect(&MiscTimer, &QTimer::timeout, this, &TMqttPublisher::Misc);
    ConnectTimer.setSingleShot(true);
    connect(&ConnectTimer, &QTimer::timeout, this, [this] {
        Failed(
            QStringLiteral("the broker did not answer within %1 s").arg(Options.ConnectTimeoutMs / 1000.0));
    });
    RetryTimer.setSingleShot(true);
    connect(&RetryTimer, &QTimer::timeout, this, &TMqttPublisher::Connect);
}

TMqttPublisher::~TMqttPublisher() {
    Lookup.Abandon();
    if (Mosq) {
        if (Connected_) {
            // A clean disconnect sends no last will: say it ourselves. The client reports its
            // own disconnect as the link's end: not one to make again.
            Connected_ = false;
            mosquitto_publish(Mosq, nullptr, Options.Names.StatusTopic().constData(),
                              int(sizeof kOffline - 1), kOffline, 0, true);
            mosquitto_disconnect(Mosq);
        }
        DropNotifiers();
        mosquitto_destroy(Mosq);
    }
}

void TMqttPublisher::Log(TExportLogLevel level, const QString& text) {
    if (Callbacks.Log)
        Callbacks.Log(level, QStringLiteral("MQTT: ") + text);
}

void TMqttPublisher::Start() {
    if (Started)
        return;
    Started = true;
    if (const QString problem = MqttNamesProblem(Options.Names); !problem.isEmpty()) {
        Log(TExportLogLevel::Error, problem + QStringLiteral("; not publishing"));
        return;
    }
    const QByteArray clientId =
        "tolvane-" + Options.Names.Program.toUtf8() + "-" + Options.Names.NodeId.toUtf8();
    Mosq = mosquitto_new(clientId.constData(), true, this);
    if (!Mosq) {
        Log(TExportLogLevel::Error,
            QStringLiteral("cannot make a client: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(Mosq, &TMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(Mosq, &TMqttPublisher::OnDisconnect);
    mosquitto_message_callback_set(Mosq, &TMqttPublisher::OnMessage);
    int rc = mosquitto_will_set(Mosq, Options.Names.StatusTopic().constData(), int(sizeof kOffline - 1),
                                kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !Options.User.isEmpty())
        rc = mosquitto_username_pw_set(Mosq, Options.User.toUtf8().constData(),
                                       Options.Password.isEmpty() ? nullptr
                                                                  : Options.Password.toUtf8().constData());
    if (rc == MOSQ_ERR_SUCCESS && !Options.CaFile.isEmpty()) {
        rc = mosquitto_tls_set(Mosq, Options.CaFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr,
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            Log(TExportLogLevel::Error, QStringLiteral("[Mqtt] CaFile=%1 cannot be used: %2; not publishing")
                                            .arg(Options.CaFile, Error(rc)));
            return;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Log(TExportLogLevel::Error, QStringLiteral("cannot set the client up: %1").arg(Error(rc)));
        return;
    }
    NextRetryMs = Options.FirstRetryMs;
    Connect();
}

void TMqttPublisher::Connect() {
    if (!Mosq)
        return;
    Lookup.Start(Options.Host.toStdString(), this, [this](TLookupResult result) {
        if (result.Addresses.empty()) {
            Failed(QStringLiteral("cannot look %1 up: %2")
                       .arg(Options.Host, QString::fromStdString(result.Error)));
            return;
        }
        if (LoopbackOnly()) {
            for (const TIpAddress& address : result.Addresses) {
                if (address.Loopback()) {
                    ConnectTo(Options.CaFile.isEmpty() ? address.Text() : Options.Host.toStdString());
                    return;
                }
            }
            Failed(QStringLiteral("TOLVANE_LOOPBACK_ONLY=1: the broker %1 is not on this machine")
                       .arg(Options.Host));
            return;
        }
        // With TLS the certificate is checked against the name, so the name is what connects
        // (its lookup has just been made).
        ConnectTo(Options.CaFile.isEmpty() ? result.Addresses.front().Text() : Options.Host.toStdString());
    });
}

void TMqttPublisher::ConnectTo(const std::string& address) {
    ConnectedTo = QStringLiteral("%1:%2").arg(Options.Host).arg(Options.Port);
    errno = 0;
    const int rc = mosquitto_connect_async(Mosq, address.c_str(), Options.Port, Options.KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(QStringLiteral("cannot connect to %1: %2").arg(ConnectedTo, Error(rc)));
        return;
    }
    ConnectTimer.start(Options.ConnectTimeoutMs);
    SyncNotifiers();
}

void TMqttPublisher::Failed(const QString& why) {
    ConnectTimer.stop();
    MiscTimer.stop();
    DropNotifiers();
    Connected_ = false;
    // Once per outage: the tries that follow fail for reasons of the same outage.
    if (LastComplaint.isEmpty()) {
        LastComplaint = why;
        Log(TExportLogLevel::Warning, why + QStringLiteral("; trying again, further apart each time"));
    }
    Retry();
}

void TMqttPublisher::Retry() {
    RetryTimer.start(NextRetryMs);
    NextRetryMs = std::min(NextRetryMs * 2, Options.MaxRetryMs);
}

void TMqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<TMqttPublisher*>(self);
    if (rc != 0) {
        // The broker's own word (bad user or password, not authorised); it closes the link.
        p->Failed(QStringLiteral("the broker %1 refused the connection: %2")
                      .arg(p->ConnectedTo, QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    p->LinkUp();
}

void TMqttPublisher::LinkUp() {
    ConnectTimer.stop();
    Connected_ = true;
    NextRetryMs = Options.FirstRetryMs;
    if (!EverConnected || !LastComplaint.isEmpty())
        Log(TExportLogLevel::Info, QStringLiteral("connected to %1").arg(ConnectedTo));
    EverConnected = true;
    LastComplaint.clear();
    MiscTimer.start();
    mosquitto_subscribe(Mosq, nullptr, Options.Names.HomeAssistantStatusTopic().constData(), 1);
    if (Options.Names.AllowCommands)
        mosquitto_subscribe(Mosq, nullptr, Options.Names.CommandTopic().constData(), 1);
    Publish({Options.Names.StatusTopic(), kOnline, true, 0});
    SentDiscovery.clear();
    SentStateJson.clear();
    PublishAll();
}

void TMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<TMqttPublisher*>(self);
    if (!p->Connected_ && p->ConnectTimer.isActive()) {
        p->Failed(QStringLiteral("cannot connect to %1: %2").arg(p->ConnectedTo, Error(rc)));
        return;
    }
    // Only the destructor asks for a disconnect, and it says nothing after: any other end of
    // the link, whatever its code, is a link to make again.
    if (p->Connected_)
        p->LinkLost(rc == MOSQ_ERR_SUCCESS ? QStringLiteral("closed") : Error(rc));
}

void TMqttPublisher::LinkLost(const QString& why) {
    Failed(QStringLiteral("the link to %1 broke off: %2").arg(ConnectedTo, why));
}

void TMqttPublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    static_cast<TMqttPublisher*>(self)->HandleMessage(
        QByteArray(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

void TMqttPublisher::HandleMessage(const QByteArray& topic, const QByteArray& payload) {
    if (topic == Options.Names.HomeAssistantStatusTopic()) {
        // Home Assistant came (back): it wants the configs again, and the states after them.
        if (payload == kOnline) {
            SentDiscovery.clear();
            SentStateJson.clear();
            PublishAll();
        }
        return;
    }
    if (topic != Options.Names.CommandTopic() || !Options.Names.AllowCommands)
        return;
    if (payload == kConnectCommand || payload == kDisconnectCommand) {
        if (Callbacks.Command)
            Callbacks.Command(payload == kConnectCommand ? TExportCommand::Connect
                                                         : TExportCommand::Disconnect);
        return;
    }
    if (!IgnoredCommandLogged) {
        IgnoredCommandLogged = true;
        Log(TExportLogLevel::Warning,
            QStringLiteral(
                "ignored a message on %1 that is neither \"connect\" nor \"disconnect\" (said once)")
                .arg(QString::fromUtf8(topic)));
    }
}

void TMqttPublisher::Update(const TExportSnapshot& snapshot) {
    Snapshot = snapshot;
    HaveSnapshot = true;
    if (Connected_)
        PublishAll();
}

void TMqttPublisher::PublishAll() {
    if (!HaveSnapshot)
        return;
    // The configs go again only when they changed (a new interval, probing that began).
    const std::vector<TMqttMessage> discovery = DiscoveryMessages(Options.Names, Snapshot);
    QByteArray all;
    for (const TMqttMessage& m : discovery)
        all += m.Topic + '\0' + m.Payload + '\0';
    if (all != SentDiscovery) {
        SentDiscovery = all;
        for (const TMqttMessage& m : discovery)
            Publish(m);
    }
    PublishStates();
}

void TMqttPublisher::PublishStates() {
    if (!Snapshot.Checked)
        return;
    const TMqttMessage json = StateJsonMessage(Options.Names, Snapshot);
    if (json.Payload != SentStateJson) {
        SentStateJson = json.Payload;
        Publish(json);
    }
    for (const TMqttMessage& m : EntityStateMessages(Options.Names, Snapshot))
        Publish(m);
}

void TMqttPublisher::Publish(const TMqttMessage& message) {
    if (!Connected_)
        return;
    const int rc = mosquitto_publish(Mosq, nullptr, message.Topic.constData(), int(message.Payload.size()),
                                     message.Payload.constData(), message.Qos, message.Retain);
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
        // The socket is gone or failed a write while the link counted as up: without a new
        // connect every later message would be dropped, or fail one by one.
        LinkLost(Error(rc));
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS)
        Log(TExportLogLevel::Warning,
            QStringLiteral("cannot publish to %1: %2").arg(QString::fromUtf8(message.Topic), Error(rc)));
    SyncNotifiers();
}

void TMqttPublisher::ReadReady() {
    LoopFailed(mosquitto_loop_read(Mosq, 1));
    SyncNotifiers();
}

void TMqttPublisher::WriteReady() {
    LoopFailed(mosquitto_loop_write(Mosq, 1));
    SyncNotifiers();
}

// A read or write that ended the link (the client has closed its socket), unless the
// disconnect callback has said so already.
void TMqttPublisher::LoopFailed(int rc) {
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
        return;
    if (Connected_)
        LinkLost(Error(rc));
    else if (ConnectTimer.isActive())
        Failed(QStringLiteral("cannot connect to %1: %2").arg(ConnectedTo, Error(rc)));
}

void TMqttPublisher::Misc() {
    mosquitto_loop_misc(Mosq);
    if (Connected_ && mosquitto_socket(Mosq) < 0) {
        LinkLost(QStringLiteral("the client closed its socket"));
        return;
    }
    SyncNotifiers();
}

// Watches the client's socket as it is now: a new socket after a reconnect, none after a
// close, and the write side only while the client has something queued.
void TMqttPublisher::SyncNotifiers() {
    if (!Mosq)
        return;
    const int fd = mosquitto_socket(Mosq);
    if (fd != NotifiedSocket)
        DropNotifiers();
    if (fd < 0)
        return;
    if (!ReadNotifier) {
        NotifiedSocket = fd;
        ReadNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(ReadNotifier, &QSocketNotifier::activated, this, &TMqttPublisher::ReadReady);
        WriteNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(WriteNotifier, &QSocketNotifier::activated, this, &TMqttPublisher::WriteReady);
    }
    WriteNotifier->setEnabled(mosquitto_want_write(Mosq));
}

void TMqttPublisher::DropNotifiers() {
    // Called from their own signals too: disabled now, deleted once control is back.
    for (QSocketNotifier* n : {ReadNotifier, WriteNotifier}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    ReadNotifier = nullptr;
    WriteNotifier = nullptr;
    NotifiedSocket = -1;
}

} // namespace tolvane

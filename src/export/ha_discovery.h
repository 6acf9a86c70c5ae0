#pragma once

#include "export/export_snapshot.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvane {

// One MQTT message to send.
struct TMqttMessage {
    QByteArray Topic;
    QByteArray Payload; // empty with Retain: removes a retained message
    bool Retain = true;
    // All is sent again at each connection, so nothing needs more: at QoS 1 the client would
    // keep unacknowledged messages across a broken link and send stale ones again.
    int Qos = 0;
    bool operator==(const TMqttMessage&) const = default;
};

// The names the publisher works with, all below BaseTopic/NodeId.
struct TMqttNames {
    QString BaseTopic = QStringLiteral("tolvane");
    QString DiscoveryPrefix = QStringLiteral("homeassistant");
    QString NodeId;
    QString Program; // model of the device in Home Assistant
    QString Version;
    bool AllowCommands = false;

    QByteArray Topic(const char* leaf) const; // BaseTopic/NodeId/leaf
    QByteArray StatusTopic() const { return Topic("status"); }
    QByteArray CommandTopic() const { return Topic("command"); }
    QByteArray HomeAssistantStatusTopic() const; // DiscoveryPrefix/status
};

// DiscoveryPrefix/component/NodeId/id/config
QByteArray ConfigTopic(const TMqttNames& names, const char* component, const char* id);

// Why a base topic, a discovery prefix or a node id cannot be used; empty when they can.
QString MqttNamesProblem(const TMqttNames& names);

// The payloads of the online/offline status (the last will says offline).
inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";
// What the command topic takes.
inline constexpr char kConnectCommand[] = "connect";
inline constexpr char kDisconnectCommand[] = "disconnect";

// Home Assistant's discovery configs (retained) for what the snapshot carries: the line as
// a connectivity binary sensor, its state's name, the WAN address, the 24-hour availability,
// the internet's state, round trip and loss where the snapshot has them, and the connect and
// disconnect buttons (removed again when commands are not allowed).
std::vector<TMqttMessage> DiscoveryMessages(const TMqttNames& names, const TExportSnapshot& snapshot);

// The entities' states (retained), sent after every check: what Home Assistant's
// expire_after waits for. "None" stands for a value not known.
std::vector<TMqttMessage> EntityStateMessages(const TMqttNames& names, const TExportSnapshot& snapshot);

// The status object as `tolvanectl --json status` prints it (retained, sent when it changes).
TMqttMessage StateJsonMessage(const TMqttNames& names, const TExportSnapshot& snapshot);

} // namespace tolvane

#pragma once

#include <QString>

namespace tolvane {

// What the exports are told to do: the Prometheus endpoint and text file, and the MQTT
// link. Everything is off at its default.
struct TExportSettings {
    // [Metrics]
    QString MetricsListen;   // "ADDRESS:PORT" (IPv6 in brackets), empty: no HTTP endpoint
    QString MetricsTextFile; // path written after each check, empty: none
    // [Mqtt]
    bool MqttEnabled = false;
    QString MqttHost = QStringLiteral("127.0.0.1");
    int MqttPort = 1883;
    QString MqttUser;
    QString MqttPassword;                // opened from its protected form
    bool MqttPasswordUnreadable = false; // stored protected, but it does not open here
    QString MqttCaFile;                  // a CA file turns TLS on
    QString MqttBaseTopic = QStringLiteral("tolvane");
    QString MqttDiscoveryPrefix = QStringLiteral("homeassistant");
    QString MqttNodeId; // sanitised; the host name's when the file gives none
    bool MqttAllowCommands = false;

    bool AnyOn() const { return !MetricsListen.isEmpty() || !MetricsTextFile.isEmpty() || MqttEnabled; }
};

// Reads [Metrics] and [Mqtt] (missing file or key: the defaults). keyDir is the folder of the
// per-user password key; empty means the user's default.
TExportSettings ReadExportSettings(const QString& iniPath, const QString& keyDir = {});

// A node id as Home Assistant and the topics take it: every character outside
// [a-zA-Z0-9_-] becomes '_'; empty stays empty.
QString SanitisedNodeId(const QString& text);

// [Settings] PasswordFile, empty when not set.
QString ReadPasswordFileSetting(const QString& iniPath);

} // namespace tolvane

#include "export/ha_discovery.h"

#include "watch/status_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvane {

QByteArray ConfigTopic(const TMqttNames& names, const char* component, const char* id) {
    return (names.DiscoveryPrefix + u'/' + QLatin1String(component) + u'/' + names.NodeId + u'/' +
            QLatin1String(id) + QStringLiteral("/config"))
        .toUtf8();
}

namespace {

constexpr char kNone[] = "None"; // Home Assistant reads it as "unknown"

QByteArray Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString UniqueId(const TMqttNames& names, const char* entity) {
    return QStringLiteral("tolvane_%1_%2").arg(names.NodeId, QLatin1String(entity));
}

// Home Assistant waits this long for a state before it shows the entity as unavailable: a
// few polling intervals. Without automatic checks nothing comes regularly, so nothing expires.
int ExpireAfterSeconds(const TExportSnapshot& snapshot) {
    if (snapshot.IntervalSeconds <= 0)
        return 0;
    return std::max(3 * snapshot.IntervalSeconds, 30);
}

QJsonObject Device(const TMqttNames& names) {
    QJsonObject device;
    device.insert(QStringLiteral("identifiers"), QJsonArray{QStringLiteral("tolvane_%1").arg(names.NodeId)});
    device.insert(QStringLiteral("name"), QStringLiteral("Tolvane %1").arg(names.NodeId));
    device.insert(QStringLiteral("manufacturer"), QStringLiteral("Tolvane"));
    device.insert(QStringLiteral("model"), names.Program);
    device.insert(QStringLiteral("sw_version"), names.Version);
    return device;
}

struct TEntity {
    const char* Component; // binary_sensor, sensor, button
    const char* Id;        // object id within the node, and the state topic's leaf
    const char* Name;
    QJsonObject Extra;
};

TMqttMessage Config(const TMqttNames& names, const TEntity& entity, int expireAfter) {
    QJsonObject config = entity.Extra;
    config.insert(QStringLiteral("name"), QLatin1String(entity.Name));
    config.insert(QStringLiteral("unique_id"), UniqueId(names, entity.Id));
    config.insert(QStringLiteral("object_id"), UniqueId(names, entity.Id));
    config.insert(QStringLiteral("availability_topic"), QString::fromUtf8(names.StatusTopic()));
    config.insert(QStringLiteral("payload_available"), QLatin1String(kOnline));
    config.insert(QStringLiteral("payload_not_available"), QLatin1String(kOffline));
    config.insert(QStringLiteral("device"), Device(names));
    if (QLatin1String(entity.Component) == QLatin1String("button")) {
        config.insert(QStringLiteral("command_topic"), QString::fromUtf8(names.CommandTopic()));
    } else {
        config.insert(QStringLiteral("state_topic"), QString::fromUtf8(names.Topic(entity.Id)));
        if (expireAfter > 0)
            config.insert(QStringLiteral("expire_after"), expireAfter);
    }
    return {ConfigTopic(names, entity.Component, entity.Id), Json(config), true, 0};
}

QString Fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

QByteArray TMqttNames::Topic(const char* leaf) const {
    return (BaseTopic + u'/' + NodeId + u'/' + QLatin1String(leaf)).toUtf8();
}

QByteArray TMqttNames::HomeAssistantStatusTopic() const {
    return (DiscoveryPrefix + QStringLiteral("/status")).toUtf8();
}

QString MqttNamesProblem(const TMqttNames& names) {
    // Wildcards would make the topics filters; an empty level or a leading '$' would put them
    // where no subscriber looks.
    for (const auto& [what, text] :
         {std::pair{"BaseTopic", names.BaseTopic}, std::pair{"DiscoveryPrefix", names.DiscoveryPrefix}}) {
        if (text.isEmpty() || text.contains(u'+') || text.contains(u'#') || text.contains(QChar(0)) ||
            text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QStringLiteral("//")) ||
            text.startsWith(u'$'))
            return QStringLiteral("[Mqtt] %1=%2 is not a topic to publish under (no +, #, $ at the start, "
                                  "or empty levels)")
                .arg(QLatin1String(what), text);
    }
    if (names.NodeId.isEmpty())
        return QStringLiteral("[Mqtt] NodeId is empty and the host has no name");
    for (const QChar c : names.NodeId) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'-';
        if (!kept)
            return QStringLiteral("[Mqtt] NodeId=%1 holds a character outside [a-zA-Z0-9_-]")
                .arg(names.NodeId);
    }
    return {};
}

std::vector<TMqttMessage> DiscoveryMessages(const TMqttNames& names, const TExportSnapshot& snapshot) {
    const int expireAfter = ExpireAfterSeconds(snapshot);
    std::vector<TMqttMessage> messages;

    QJsonObject line;
    line.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    line.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    line.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    messages.push_back(Config(names, {"binary_sensor", "line", "Line", line}, expireAfter));

    QJsonObject stateName;
    stateName.insert(QStringLiteral("icon"), QStringLiteral("mdi:router-network"));
    messages.push_back(Config(names, {"sensor", "line_state", "Line state", stateName}, expireAfter));

    QJsonObject address;
    address.insert(QStringLiteral("icon"), QStringLiteral("mdi:ip-network"));
    messages.push_back(Config(names, {"sensor", "wan_address", "WAN address", address}, expireAfter));

    QJsonObject availability;
    availability.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("%"));
    availability.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    availability.insert(QStringLiteral("icon"), QStringLiteral("mdi:percent"));
    messages.push_back(
        Config(names, {"sensor", "availability_24h", "Availability 24h", availability}, expireAfter));

    if (snapshot.Internet) {
        QJsonObject internet;
        internet.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
        internet.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        internet.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        messages.push_back(Config(names, {"binary_sensor", "internet", "Internet", internet}, expireAfter));
        QJsonObject internetState;
        internetState.insert(QStringLiteral("device_class"), QStringLiteral("enum"));
        QJsonArray options;
        for (const TInternetState state :
             {TInternetState::Normal, TInternetState::Degraded, TInternetState::Down,
              TInternetState::LoginPage, TInternetState::Unknown})
            options.append(QString::fromLatin1(InternetStateName(state).data()));
        internetState.insert(QStringLiteral("options"), options);
        internetState.insert(QStringLiteral("icon"), QStringLiteral("mdi:web"));
        messages.push_back(
            Config(names, {"sensor", "internet_state", "Internet state", internetState}, expireAfter));
        QJsonObject roundTrip;
        roundTrip.insert(QStringLiteral("device_class"), QStringLiteral("duration"));
        roundTrip.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("ms"));
        roundTrip.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        messages.push_back(Config(names, {"sensor", "round_trip", "Round trip", roundTrip}, expireAfter));
        QJsonObject loss;
        loss.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("%"));
        loss.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        loss.insert(QStringLiteral("icon"), QStringLiteral("mdi:lan-disconnect"));
        messages.push_back(Config(names, {"sensor", "loss", "Packet loss", loss}, expireAfter));
    } else {
        // Entities left from a run that probed would stay unavailable for good.
        for (const auto& [component, id] :
             {std::pair{"binary_sensor", "internet"}, std::pair{"sensor", "internet_state"},
              std::pair{"sensor", "round_trip"}, std::pair{"sensor", "loss"}})
            messages.push_back({ConfigTopic(names, component, id), {}, true, 0});
    }

    for (const auto& [id, name, payload] : {std::tuple{"connect", "Connect", kConnectCommand},
                                            std::tuple{"disconnect", "Disconnect", kDisconnectCommand}}) {
        if (names.AllowCommands) {
            QJsonObject button;
            button.insert(QStringLiteral("payload_press"), QLatin1String(payload));
            messages.push_back(Config(names, {"button", id, name, button}, 0));
        } else {
            // A button left from a run that allowed commands would press into nothing.
            messages.push_back({ConfigTopic(names, "button", id), {}, true, 0});
        }
    }
    return messages;
}

std::vector<TMqttMessage> EntityStateMessages(const TMqttNames& names, const TExportSnapshot& s) {
    std::vector<TMqttMessage> messages;
    const auto add = [&](const char* leaf, const QByteArray& payload) {
        messages.push_back({names.Topic(leaf), payload, true, 0});
    };
    add("line", LineUp(s) ? "ON" : "OFF");
    const bool read = RouterUp(s);
    add("line_state", read && !s.LastCheck.StateName.empty()
                          ? QByteArray::fromStdString(s.LastCheck.StateName)
                          : QByteArray(kNone));
    add("wan_address", read && !s.LastCheck.Address.empty() ? QByteArray::fromStdString(s.LastCheck.Address)
                                                            : QByteArray(kNone));
    add("availability_24h",
        s.Availability[0] ? Fixed(*s.Availability[0] * 100.0, 2).toUtf8() : QByteArray(kNone));
    if (s.Internet) {
        // Not decided yet (or paused with the line): neither on nor off.
        add("internet", s.Internet->State == TInternetState::Unknown ? QByteArray(kNone)
                        : InternetReached(*s.Internet)               ? QByteArray("ON")
                                                                     : QByteArray("OFF"));
        add("internet_state", QByteArray(InternetStateName(s.Internet->State).data()));
        add("round_trip", s.Internet->RoundTripSeconds
                              ? Fixed(*s.Internet->RoundTripSeconds * 1000.0, 1).toUtf8()
                              : QByteArray(kNone));
        add("loss",
            s.Internet->LossRatio ? Fixed(*s.Internet->LossRatio * 100.0, 1).toUtf8() : QByteArray(kNone));
    }
    return messages;
}

TMqttMessage StateJsonMessage(const TMqttNames& names, const TExportSnapshot& snapshot) {
    QByteArray json = StatusJson(snapshot.LastCheck);
    if (snapshot.Internet) {
        // The internet's figures beside the line's, in the names tolvanectl's --json uses.
        QJsonObject object = QJsonDocument::fromJson(json).object();
        QJsonObject internet;
        internet.insert(QStringLiteral("state"),
                        QString::fromLatin1(InternetStateName(snapshot.Internet->State).data()));
        if (snapshot.Internet->RoundTripSeconds)
            internet.insert(QStringLiteral("rtt_ms"), *snapshot.Internet->RoundTripSeconds * 1000.0);
        if (snapshot.Internet->LossRatio)
            internet.insert(QStringLiteral("loss_ratio"), *snapshot.Internet->LossRatio);
        object.insert(QStringLiteral("internet"), internet);
        json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    return {names.Topic("state"), json, true, 0};
}

} // namespace tolvane

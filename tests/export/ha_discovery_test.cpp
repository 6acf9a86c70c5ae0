#include "export/ha_discovery.h"
#include "watch/status_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace tolvane {
namespace {

TMqttNames Names(bool allowCommands = false) {
    TMqttNames n;
    n.NodeId = QStringLiteral("node-1");
    n.Program = QStringLiteral("tolvaned");
    n.Version = QStringLiteral("0.0.2");
    n.AllowCommands = allowCommands;
    return n;
}

TExportSnapshot Up() {
    TExportSnapshot s;
    s.Checked = true;
    s.LastCheck.Kind = TOutcomeKind::Success;
    s.LastCheck.StateIndex = 4;
    s.LastCheck.Category = TLineCategory::Up;
    s.LastCheck.StateName = "通信中";
    s.LastCheck.Address = "203.0.113.7";
    s.IntervalSeconds = 100;
    return s;
}

std::map<QByteArray, TMqttMessage> ByTopic(const std::vector<TMqttMessage>& messages) {
    std::map<QByteArray, TMqttMessage> map;
    for (const TMqttMessage& m : messages)
        EXPECT_TRUE(map.emplace(m.Topic, m).second) << m.Topic.constData() << " twice";
    return map;
}

QJsonObject Object(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

TEST(Discovery, ConfigsOfTheLineAndItsFigures) {
    const auto configs = ByTopic(DiscoveryMessages(Names(), Up()));
    ASSERT_EQ(configs.size(), 10u);
    for (const auto& [topic, m] : configs)
        EXPECT_TRUE(m.Retain) << topic.constData();

    const QJsonObject line = Object(configs.at("homeassistant/binary_sensor/node-1/line/config").Payload);
    EXPECT_EQ(line["device_class"].toString(), "connectivity");
    EXPECT_EQ(line["state_topic"].toString(), "tolvane/node-1/line");
    EXPECT_EQ(line["payload_on"].toString(), "ON");
    EXPECT_EQ(line["payload_off"].toString(), "OFF");
    EXPECT_EQ(line["availability_topic"].toString(), "tolvane/node-1/status");
    EXPECT_EQ(line["unique_id"].toString(), "tolvane_node-1_line");
    EXPECT_EQ(line["expire_after"].toInt(), 300);
    const QJsonObject device = line["device"].toObject();
    EXPECT_EQ(device["sw_version"].toString(), "0.0.2");
    EXPECT_EQ(device["model"].toString(), "tolvaned");
    EXPECT_EQ(device["identifiers"].toArray().first().toString(), "tolvane_node-1");

    for (const char* sensor : {"line_state", "wan_address", "availability_24h"}) {
        const QJsonObject config =
            Object(configs.at(QByteArray("homeassistant/sensor/node-1/") + sensor + "/config").Payload);
        EXPECT_EQ(config["state_topic"].toString(),
                  QStringLiteral("tolvane/node-1/") + QLatin1String(sensor));
        EXPECT_EQ(config["device"].toObject(), device) << "one device block for all";
    }
    EXPECT_EQ(
        Object(
            configs.at("homeassistant/sensor/node-1/availability_24h/config").Payload)["unit_of_measurement"]
            .toString(),
        "%");

    // Without commands allowed, buttons of an earlier run are removed; without probing, the
    // internet's entities.
    for (const char* button : {"connect", "disconnect"})
        EXPECT_TRUE(
            configs.at(QByteArray("homeassistant/button/node-1/") + button + "/config").Payload.isEmpty());
    for (const char* entity : {"binary_sensor/node-1/internet", "sensor/node-1/internet_state",
                               "sensor/node-1/round_trip", "sensor/node-1/loss"})
        EXPECT_TRUE(configs.at(QByteArray("homeassistant/") + entity + "/config").Payload.isEmpty())
            << entity;
}

TEST(Discovery, ProbingAndCommandsAddTheirEntities) {
    TExportSnapshot s = Up();
    s.Internet = TInternetFigures{TInternetState::Normal, 0.02, 0.0};
    const auto configs = ByTopic(DiscoveryMessages(Names(true), s));
    ASSERT_EQ(configs.size(), 10u);
    EXPECT_EQ(Object(configs.at("homeassistant/binary_sensor/node-1/internet/config").Payload)["device_class"]
                  .toString(),
              "connectivity");
    EXPECT_EQ(
        Object(configs.at("homeassistant/sensor/node-1/round_trip/config").Payload)["unit_of_measurement"]
            .toString(),
        "ms");
    EXPECT_TRUE(configs.count("homeassistant/sensor/node-1/loss/config"));
    const QJsonObject state = Object(configs.at("homeassistant/sensor/node-1/internet_state/config").Payload);
    EXPECT_EQ(state["device_class"].toString(), "enum");
    EXPECT_EQ(state["state_topic"].toString(), "tolvane/node-1/internet_state");
    EXPECT_EQ(state["options"].toArray(), QJsonArray({"internet-up", "internet-degraded", "internet-down",
                                                      "internet-login-page", "internet-unknown"}));
    for (const auto& [button, payload] :
         {std::pair{"connect", "connect"}, std::pair{"disconnect", "disconnect"}}) {
        const QJsonObject config =
            Object(configs.at(QByteArray("homeassistant/button/node-1/") + button + "/config").Payload);
        EXPECT_EQ(config["command_topic"].toString(), "tolvane/node-1/command");
        EXPECT_EQ(config["payload_press"].toString(), QLatin1String(payload));
        EXPECT_FALSE(config.contains("expire_after"));
    }
}

TEST(Discovery, ExpiryFollowsTheInterval) {
    for (const auto& [interval, expected] : {std::pair{100, 300}, std::pair{5, 30}, std::pair{0, 0}}) {
        TExportSnapshot s = Up();
        s.IntervalSeconds = interval;
        const QJsonObject line = Object(ByTopic(DiscoveryMessages(Names(), s))
                                            .at("homeassistant/binary_sensor/node-1/line/config")
                                            .Payload);
        EXPECT_EQ(line["expire_after"].toInt(0), expected) << interval;
        EXPECT_EQ(line.contains("expire_after"), expected != 0) << interval;
    }
}

TEST(Discovery, EntityStates) {
    struct TCase {
        const char* Name;
        TExportSnapshot Snapshot;
        std::map<QByteArray, QByteArray> Expected;
    };
    TExportSnapshot down = Up();
    down.LastCheck.StateIndex = 6;
    down.LastCheck.Category = TLineCategory::Down;
    down.LastCheck.StateName = "未通信";
    down.LastCheck.Address.clear();
    down.Availability = {0.75, std::nullopt, std::nullopt};
    TExportSnapshot unreachable = Up();
    unreachable.LastCheck = {};
    unreachable.LastCheck.Kind = TOutcomeKind::Error;
    unreachable.LastCheck.Message = "timeout";
    TExportSnapshot probed = Up();
    probed.Internet = TInternetFigures{TInternetState::Down, std::nullopt, 0.25};
    TExportSnapshot degraded = Up();
    degraded.Internet = TInternetFigures{TInternetState::Degraded, 0.3215, 0.0612};
    TExportSnapshot undecided = Up();
    undecided.Internet = TInternetFigures{};
    const TCase cases[] = {
        {"up",
         Up(),
         {{"line", "ON"},
          {"line_state", "通信中"},
          {"wan_address", "203.0.113.7"},
          {"availability_24h", "None"}}},
        {"down",
         down,
         {{"line", "OFF"}, {"line_state", "未通信"}, {"wan_address", "None"}, {"availability_24h", "75.00"}}},
        {"router not reached",
         unreachable,
         {{"line", "OFF"}, {"line_state", "None"}, {"wan_address", "None"}}},
        {"probed",
         probed,
         {{"internet", "OFF"},
          {"internet_state", "internet-down"},
          {"round_trip", "None"},
          {"loss", "25.0"}}},
        {"reached poorly",
         degraded,
         {{"internet", "ON"},
          {"internet_state", "internet-degraded"},
          {"round_trip", "321.5"},
          {"loss", "6.1"}}},
        {"probing on, not decided",
         undecided,
         {{"internet", "None"},
          {"internet_state", "internet-unknown"},
          {"round_trip", "None"},
          {"loss", "None"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto states = ByTopic(EntityStateMessages(Names(), c.Snapshot));
        for (const auto& [leaf, payload] : c.Expected) {
            const QByteArray topic = "tolvane/node-1/" + leaf;
            ASSERT_TRUE(states.count(topic)) << topic.constData();
            EXPECT_EQ(states.at(topic).Payload, payload) << topic.constData();
            EXPECT_TRUE(states.at(topic).Retain);
        }
        EXPECT_EQ(states.count("tolvane/node-1/internet"), c.Snapshot.Internet ? 1u : 0u);
    }
}

TEST(Discovery, StateJsonIsTheCommandLinesObject) {
    TExportSnapshot s = Up();
    TMqttMessage m = StateJsonMessage(Names(), s);
    EXPECT_EQ(m.Topic, "tolvane/node-1/state");
    EXPECT_EQ(m.Payload, StatusJson(s.LastCheck));
    EXPECT_TRUE(m.Retain);

    // Probing on: the internet beside it, its figures only where known.
    s.Internet = TInternetFigures{TInternetState::Degraded, 0.25, 0.125};
    m = StateJsonMessage(Names(), s);
    QJsonObject expected = Object(StatusJson(s.LastCheck));
    expected.insert("internet",
                    QJsonObject{{"state", "internet-degraded"}, {"rtt_ms", 250.0}, {"loss_ratio", 0.125}});
    EXPECT_EQ(Object(m.Payload), expected);
    s.Internet = TInternetFigures{};
    const QJsonObject undecided{{"state", "internet-unknown"}};
    EXPECT_EQ(Object(StateJsonMessage(Names(), s).Payload)["internet"].toObject(), undecided);
}

TEST(Discovery, NamesThatCannotBeUsed) {
    const struct {
        const char* Base;
        const char* Prefix;
        const char* Node;
        bool Usable;
    } cases[] = {
        {"tolvane", "homeassistant", "node-1", true},
        {"home/tolvane", "ha", "Node_2", true},
        {"tol+vane", "homeassistant", "n", false},
        {"tolvane/#", "homeassistant", "n", false},
        {"", "homeassistant", "n", false},
        {"tolvane/", "homeassistant", "n", false},
        {"a//b", "homeassistant", "n", false},
        {"$SYS", "homeassistant", "n", false},
        {"tolvane", "", "n", false},
        {"tolvane", "homeassistant", "", false},
        {"tolvane", "homeassistant", "a/b", false},
        {"tolvane", "homeassistant", "a+b", false},
    };
    for (const auto& c : cases) {
        TMqttNames n = Names();
        n.BaseTopic = QString::fromUtf8(c.Base);
        n.DiscoveryPrefix = QString::fromUtf8(c.Prefix);
        n.NodeId = QString::fromUtf8(c.Node);
        EXPECT_EQ(MqttNamesProblem(n).isEmpty(), c.Usable) << c.Base << " " << c.Prefix << " " << c.Node;
    }
}

} // namespace
} // namespace tolvane

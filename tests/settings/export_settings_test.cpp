#include "settings/export_settings.h"
#include "settings/settings.h"

#include "fake_target.h"
#include "test_files.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::ReadFileBytes;
using testing::TFakeTarget;
using testing::WriteFileBytes;

class ExportSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString Ini() const { return Temp.filePath(QStringLiteral("meskudo.ini")); }
    QString Keys() const { return Temp.filePath(QStringLiteral("keys")); }
    QTemporaryDir Temp;
};

TEST_F(ExportSettingsTest, AFileWithoutThemLeavesEveryExportOff) {
    WriteFileBytes(Ini(), "[Settings]\r\nIP=127.0.0.1:8080\r\n");
    const TExportSettings s = ReadExportSettings(Ini(), Keys());
    EXPECT_FALSE(s.AnyOn());
    EXPECT_EQ(s.MetricsListen, QString());
    EXPECT_EQ(s.MetricsTextFile, QString());
    EXPECT_FALSE(s.MqttEnabled);
    EXPECT_EQ(s.MqttHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.MqttPort, 1883);
    EXPECT_EQ(s.MqttBaseTopic, QStringLiteral("tolvane"));
    EXPECT_EQ(s.MqttDiscoveryPrefix, QStringLiteral("homeassistant"));
    EXPECT_EQ(s.MqttNodeId, SanitisedNodeId(QSysInfo::machineHostName()));
    EXPECT_FALSE(s.MqttNodeId.isEmpty());
    EXPECT_FALSE(s.MqttAllowCommands);
    EXPECT_EQ(ReadPasswordFileSetting(Ini()), QString());
}

TEST_F(ExportSettingsTest, EveryKeyIsRead) {
    WriteFileBytes(Ini(), "[Settings]\r\nPasswordFile=/etc/tolvane/password\r\n"
                          "[Metrics]\r\nListen=127.0.0.1:10187\r\nTextFile=/var/lib/prom/tolvane.prom\r\n"
                          "[Mqtt]\r\nEnabled=1\r\nHost=broker.lan\r\nPort=70000\r\nUser=ha\r\nPassword=pw\r\n"
                          "CaFile=/etc/ssl/ca.pem\r\nBaseTopic=home/net\r\nDiscoveryPrefix=ha\r\n"
                          "NodeId=my host.local\r\nAllowCommands=1\r\n");
    const TExportSettings s = ReadExportSettings(Ini(), Keys());
    EXPECT_TRUE(s.AnyOn());
    EXPECT_EQ(s.MetricsListen, QStringLiteral("127.0.0.1:10187"));
    EXPECT_EQ(s.MetricsTextFile, QStringLiteral("/var/lib/prom/tolvane.prom"));
    EXPECT_TRUE(s.MqttEnabled);
    EXPECT_EQ(s.MqttHost, QStringLiteral("broker.lan"));
    EXPECT_EQ(s.MqttPort, 65535) << "held within its range";
    EXPECT_EQ(s.MqttUser, QStringLiteral("ha"));
    EXPECT_EQ(s.MqttPassword, QStringLiteral("pw"));
    EXPECT_EQ(s.MqttCaFile, QStringLiteral("/etc/ssl/ca.pem"));
    EXPECT_EQ(s.MqttBaseTopic, QStringLiteral("home/net"));
    EXPECT_EQ(s.MqttDiscoveryPrefix, QStringLiteral("ha"));
    EXPECT_EQ(s.MqttNodeId, QStringLiteral("my_host_local"));
    EXPECT_TRUE(s.MqttAllowCommands);
    EXPECT_EQ(ReadPasswordFileSetting(Ini()), QStringLiteral("/etc/tolvane/password"));
}

TEST(SanitisedNodeId, OnlyLettersDigitsUnderscoreAndDash) {
    for (const auto& [given, expected] :
         {std::pair{"abc-DEF_123", "abc-DEF_123"}, std::pair{"a b/c+#", "a_b_c__"},
          std::pair{"ホスト.lan", "____lan"}, std::pair{"", ""}})
        EXPECT_EQ(SanitisedNodeId(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

// The window neither reads nor writes the exports' keys, except that a password typed into
// the file in clear is stored protected at its next save, as the router's is.
TEST_F(ExportSettingsTest, TheWindowsSaveKeepsThemAndProtectsTheBrokersPassword) {
    const std::string exports =
        "[Metrics]\r\nListen=127.0.0.1:10187\r\n[Mqtt]\r\nEnabled=1\r\nHost=127.0.0.1\r\n"
        "User=ha\r\nPassword=broker secret\r\nNodeId=n1\r\n";
    WriteFileBytes(Ini(), "[Settings]\r\nUserID=admin\r\nPassword=router\r\n" + exports);
    TFakeTarget target;
    LoadSettings(Ini(), target, Keys());
    EXPECT_EQ(target.Pass, QStringLiteral("router")) << "the broker's password is not the router's";
    EXPECT_EQ(target.Calls.filter(QStringLiteral("Password")).size(), 1) << target.Calls;
    EXPECT_TRUE(target.Messages.isEmpty()) << target.Messages;

    SaveSettings(Ini(), target, Keys());
    const std::string saved = ReadFileBytes(Ini());
    EXPECT_EQ(saved.find("broker secret"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Mqtt]\r\nEnabled=1\r\nHost=127.0.0.1\r\nUser=ha\r\nPassword=sodium:v1:"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("[Metrics]\r\nListen=127.0.0.1:10187\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NodeId=n1\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("AllowCommands"), std::string::npos) << "keys not in the file stay out of it";
    EXPECT_EQ(ReadExportSettings(Ini(), Keys()).MqttPassword, QStringLiteral("broker secret"));

    // Saved again, the protected value stays as it is.
    const auto mqttPassword = [](const std::string& text) {
        const std::size_t start = text.find("Password=", text.find("[Mqtt]"));
        return text.substr(start, text.find('\r', start) - start);
    };
    SaveSettings(Ini(), target, Keys());
    EXPECT_EQ(mqttPassword(ReadFileBytes(Ini())), mqttPassword(saved));
}

TEST_F(ExportSettingsTest, APasswordThatDoesNotOpenIsSaid) {
    WriteFileBytes(Ini(), "[Mqtt]\r\nEnabled=1\r\nPassword=pw\r\n");
    TFakeTarget target;
    SaveSettings(Ini(), target, Keys()); // protected with the key in Keys()
    const TExportSettings elsewhere = ReadExportSettings(Ini(), Temp.filePath(QStringLiteral("other-keys")));
    EXPECT_TRUE(elsewhere.MqttPasswordUnreadable);
    EXPECT_EQ(elsewhere.MqttPassword, QString());
    EXPECT_FALSE(ReadExportSettings(Ini(), Keys()).MqttPasswordUnreadable);
}

} // namespace
} // namespace tolvane

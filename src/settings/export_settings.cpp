#include "settings/export_settings.h"

#include "core/cp932.h"
#include "settings/data_protection.h"
#include "settings/profile_file.h"
#include "settings/settings_keys.h"

#include <QSysInfo>

#include <algorithm>

namespace tolvane {
namespace {

using namespace settings_keys;

QString ReadText(const TProfileFile& ini, TKeyId id) {
    const TKey& key = Key(id);
    return ini.ReadString(key.Section, key.Name, QString::fromUtf8(key.TextDefault)).trimmed();
}

int ReadInteger(const TProfileFile& ini, TKeyId id) {
    const TKey& key = Key(id);
    return std::clamp(ini.ReadInteger(key.Section, key.Name, key.IntDefault), key.Min, key.Max);
}

bool ReadBool(const TProfileFile& ini, TKeyId id) {
    const TKey& key = Key(id);
    return ini.ReadBool(key.Section, key.Name, key.IntDefault != 0);
}

} // namespace

QString SanitisedNodeId(const QString& text) {
    QString id = text;
    for (QChar& c : id) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'-';
        if (!kept)
            c = u'_';
    }
    return id;
}

TExportSettings ReadExportSettings(const QString& iniPath, const QString& keyDir) {
    const TProfileFile ini = TProfileFile::Load(iniPath);
    TExportSettings settings;
    settings.MetricsListen = ReadText(ini, TKeyId::MetricsListen);
    settings.MetricsTextFile = ReadText(ini, TKeyId::MetricsTextFile);
    settings.MqttEnabled = ReadBool(ini, TKeyId::MqttEnabled);
    settings.MqttHost = ReadText(ini, TKeyId::MqttHost);
    settings.MqttPort = ReadInteger(ini, TKeyId::MqttPort);
    settings.MqttUser = ReadText(ini, TKeyId::MqttUser);
    settings.MqttCaFile = ReadText(ini, TKeyId::MqttCaFile);
    settings.MqttBaseTopic = ReadText(ini, TKeyId::MqttBaseTopic);
    settings.MqttDiscoveryPrefix = ReadText(ini, TKeyId::MqttDiscoveryPrefix);
    settings.MqttAllowCommands = ReadBool(ini, TKeyId::MqttAllowCommands);

    QString nodeId = ReadText(ini, TKeyId::MqttNodeId);
    if (nodeId.isEmpty())
        nodeId = QSysInfo::machineHostName();
    settings.MqttNodeId = SanitisedNodeId(nodeId);

    // The password is read only when it is used: opening it may need the key file.
    if (settings.MqttEnabled) {
        const TKey& key = Key(TKeyId::MqttPassword);
        const std::optional<std::string> stored =
            ini.ReadBytes(key.Section, key.Name, TProfileFile::kMaxFileBytes);
        if (stored && !stored->empty()) {
            const TDataProtection::TOpened opened =
                TDataProtection(keyDir).Open(QString::fromStdString(Cp932ToUtf8(*stored)));
            settings.MqttPassword = opened.Text;
            settings.MqttPasswordUnreadable = opened.Result == TDataProtection::TOpenResult::Failed;
        }
    }
    return settings;
}

QString ReadPasswordFileSetting(const QString& iniPath) {
    return ReadText(TProfileFile::Load(iniPath), TKeyId::PasswordFile);
}

} // namespace tolvane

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

// Texts are taken without blanks at either end (addresses, paths, names).
TValue ReadValue(const TProfileFile& ini, const TKey& key) {
    switch (key.Type) {
    case TType::Integer:
        return {std::clamp(ini.ReadInteger(key.Section, key.Name, key.IntDefault()), key.Min, key.Max), {}};
    case TType::Boolean:
        return {ini.ReadBool(key.Section, key.Name, key.IntDefault() != 0) ? 1 : 0, {}};
    case TType::Text:
    case TType::ProtectedText:
    case TType::TimeOfDay:
        break;
    }
    return {0, ini.ReadString(key.Section, key.Name, DefaultValue(key).Text).trimmed()};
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
    for (const TKey& key : kKeys)
        Put(settings, key, ReadValue(ini, key));
    settings.MqttNodeId =
        SanitisedNodeId(settings.MqttNodeId.isEmpty() ? QSysInfo::machineHostName() : settings.MqttNodeId);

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
    return ReadValue(TProfileFile::Load(iniPath), Key(TKeyId::PasswordFile)).Text;
}

} // namespace tolvane

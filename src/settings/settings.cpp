#include "settings.h"

#include "data_protection.h"
#include "profile_file.h"
#include "settings_keys.h"

#include "settings/qt_text.h"

#include "core/texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tolvane {
namespace {

using namespace settings_keys;

int ReadInteger(const TProfileFile& ini, const TKey& key) {
    return ini.ReadInteger(key.Section, key.Name, key.IntDefault);
}

bool ReadBool(const TProfileFile& ini, const TKey& key) {
    return ini.ReadBool(key.Section, key.Name, key.IntDefault != 0);
}

QString ReadText(const TProfileFile& ini, const TKey& key) {
    return ini.ReadString(key.Section, key.Name, QString::fromUtf8(key.TextDefault));
}

TDataProtection::TOpened ReadPassword(const TProfileFile& ini, const QString& keyDir) {
    return TDataProtection(keyDir).Open(ReadText(ini, kPassword));
}

void WritePassword(TProfileFile& ini, const QString& password, const QString& keyDir) {
    // An empty password has nothing to protect; writing it as empty spares a key file to
    // users who never set one.
    if (password.isEmpty()) {
        ini.WriteBytes(kPassword.Section, kPassword.Name, {});
        return;
    }
    std::optional<std::string> stored = TDataProtection(keyDir).Protect(password);
    if (!stored) // never fall back to the password in clear
        throw SettingsWriteError(ini.Path());
    ini.WriteBytes(kPassword.Section, kPassword.Name, *stored);
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// (left, top, width, height) as a rectangle; a far right or bottom edge is held within
// int rather than overflowing.
QRect MakeRect(int left, int top, int width, int height) {
    return QRect(QPoint(left, top), QPoint(ClampToInt(std::int64_t{left} + width - 1),
                                           ClampToInt(std::int64_t{top} + height - 1)));
}

} // namespace

QString PasswordUnreadableMessage() {
    return Text(TText::PasswordUnreadable);
}

TRouterSettings ReadRouterSettings(const QString& iniPath, const QString& keyDir) {
    const TProfileFile ini = TProfileFile::Load(iniPath);
    TRouterSettings settings;
    settings.UserId = ReadText(ini, kUserId);
    const TDataProtection::TOpened password = ReadPassword(ini, keyDir);
    settings.Password = password.Text;
    settings.PasswordUnreadable = password.Result == TDataProtection::TOpenResult::Failed;
    settings.Ip = ReadText(ini, kIp);
    return settings;
}

QString SettingsFilePathFor(const QString& executablePath) {
    const QFileInfo info(executablePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ini"));
}

void LoadSettings(const QString& iniPath, TSettingsTarget& target, const QString& keyDir) {
    const TProfileFile ini = TProfileFile::Load(iniPath);

    target.SetWindowTop(ReadInteger(ini, kTop));
    target.SetWindowLeft(ReadInteger(ini, kLeft));
    target.SetWindowHeight(ReadInteger(ini, kHeight));
    target.SetWindowWidth(ReadInteger(ini, kWidth));
    target.SetUserId(ReadText(ini, kUserId));
    const TDataProtection::TOpened password = ReadPassword(ini, keyDir);
    target.SetPassword(password.Text);
    if (password.Result == TDataProtection::TOpenResult::Failed)
        target.ShowSettingsMessage(PasswordUnreadableMessage());
    target.SetIp(ReadText(ini, kIp));
    target.SetTimerText(ReadText(ini, kTimer));
    target.SetScreen(ReadInteger(ini, kScreen));
    target.SetNormalMode(ReadBool(ini, kNomalScreenSize));
    target.SetNotifyStateChange(ReadBool(ini, kNotifyStateChange));

    for (int toolBar = 1; toolBar <= 2; ++toolBar) {
        const std::string_view section = ToolBarSection(toolBar);
        const QRect now = target.ToolBarRect(toolBar);
        const int left = ini.ReadInteger(section, kToolBarLeft, now.left());
        const int top = ini.ReadInteger(section, kToolBarTop, now.top());
        const int width = ini.ReadInteger(section, kToolBarWidth, now.width());
        const int height = ini.ReadInteger(section, kToolBarHeight, now.height());
        const bool floating = ini.ReadBool(section, kToolBarFloating, target.ToolBarFloating(toolBar));
        target.PlaceToolBar(toolBar, MakeRect(left, top, width, height), floating);
    }
}

void SaveSettings(const QString& iniPath, const TSettingsTarget& target, const QString& keyDir) {
    TProfileFile ini = TProfileFile::Load(iniPath);

    ini.WriteInteger(kTop.Section, kTop.Name, target.WindowTop());
    ini.WriteInteger(kLeft.Section, kLeft.Name, target.WindowLeft());
    // A compact window's size says nothing about the normal size: keep the file's.
    if (!target.HasCompactSize()) {
        ini.WriteInteger(kHeight.Section, kHeight.Name, target.WindowHeight());
        ini.WriteInteger(kWidth.Section, kWidth.Name, target.WindowWidth());
    }
    ini.WriteString(kUserId.Section, kUserId.Name, target.UserId());
    WritePassword(ini, target.Password(), keyDir);
    ini.WriteString(kIp.Section, kIp.Name, target.Ip());
    ini.WriteString(kTimer.Section, kTimer.Name, target.TimerText());
    ini.WriteInteger(kScreen.Section, kScreen.Name, target.Screen());
    ini.WriteBool(kNomalScreenSize.Section, kNomalScreenSize.Name, target.NormalMode());
    ini.WriteBool(kNotifyStateChange.Section, kNotifyStateChange.Name, target.NotifyStateChange());

    for (int toolBar = 1; toolBar <= 2; ++toolBar) {
        const std::string_view section = ToolBarSection(toolBar);
        const QRect rect = target.ToolBarRect(toolBar);
        ini.WriteBool(section, kToolBarFloating, target.ToolBarFloating(toolBar));
        ini.WriteInteger(section, kToolBarWidth, rect.width());
        ini.WriteInteger(section, kToolBarHeight, rect.height());
        ini.WriteInteger(section, kToolBarLeft, rect.left());
        ini.WriteInteger(section, kToolBarTop, rect.top());
    }

    ini.Save();
}

} // namespace tolvane

#include "settings.h"

#include "data_protection.h"
#include "profile_file.h"
#include "settings_keys.h"

#include "core/cp932.h"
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

using TKeyState = TDataProtection::TKeyState;

QString Text(TText id) {
    const std::string_view text = Utf8(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TextWith(TText id, const QString& value) {
    return QString::fromStdString(Utf8With(id, value.toStdString()));
}

QString KeyProblemMessage(TKeyState state, const QString& keyFile) {
    switch (state) {
    case TKeyState::OpenToOthers:
        return TextWith(TText::KeyOpenToOthers, keyFile);
    case TKeyState::SymbolicLink:
        return TextWith(TText::KeySymbolicLink, keyFile);
    case TKeyState::Damaged:
        return TextWith(TText::KeyDamaged, keyFile);
    case TKeyState::OtherOwner:
        return TextWith(TText::KeyOtherOwner, keyFile);
    case TKeyState::CannotCreate:
        return TextWith(TText::KeyCannotCreate, keyFile);
    case TKeyState::NoKeyDir:
        return Text(TText::KeyNoFolder);
    case TKeyState::Ok:
    case TKeyState::Missing:
    case TKeyState::Unreadable:
        break;
    }
    return TextWith(TText::KeyUnreadable, keyFile);
}

// Empty when the file was read or is missing.
QString FileProblemMessage(const TProfileFile& ini) {
    switch (ini.State()) {
    case TProfileFile::TFileState::NotAFile:
        return TextWith(TText::SettingsNotAFile, ini.Path());
    case TProfileFile::TFileState::Unreadable:
        return TextWith(TText::SettingsUnreadable, ini.Path());
    case TProfileFile::TFileState::Missing:
    case TProfileFile::TFileState::Read:
        break;
    }
    return {};
}

bool IsProtected(std::string_view stored) {
    return stored.starts_with(TDataProtection::kProtectedFamily);
}

// The stored form is read whole: cut to the length a text value keeps, the protected form
// of a long password would no longer open. A plain value keeps the text rule.
std::optional<std::string> ReadStoredPassword(const TProfileFile& ini) {
    std::optional<std::string> stored =
        ini.ReadBytes(kPassword.Section, kPassword.Name, TProfileFile::kMaxFileBytes);
    if (stored && !IsProtected(*stored))
        stored->resize(Cp932PrefixLength(*stored, TProfileFile::kMaxValueBytes));
    return stored;
}

struct TPasswordRead {
    TDataProtection::TOpened Opened;
    QString Message; // for the user when it did not open
};

TPasswordRead ReadPassword(const TProfileFile& ini, const QString& keyDir) {
    const std::optional<std::string> stored = ReadStoredPassword(ini);
    const TDataProtection protection(keyDir);
    TPasswordRead read;
    read.Opened = protection.Open(stored ? QString::fromStdString(Cp932ToUtf8(*stored))
                                         : QString::fromUtf8(kPassword.TextDefault));
    if (read.Opened.Result == TDataProtection::TOpenResult::Failed) {
        // A missing key was lost (or never here): the password has to be typed again. Any
        // other key problem can be mended, and the stored value then opens again.
        read.Message = read.Opened.Key == TKeyState::Ok || read.Opened.Key == TKeyState::Missing
                           ? PasswordUnreadableMessage()
                           : Text(TText::PasswordKeyAtLoad) +
                                 KeyProblemMessage(read.Opened.Key, protection.KeyFilePath());
    }
    return read;
}

// Writes the password's protected form over every Password key. Returns the message for
// the user when a new password could not be protected; the stored value is then kept.
QString WritePassword(TProfileFile& ini, const QString& password, const QString& keyDir) {
    const TDataProtection protection(keyDir);
    if (password.isEmpty()) {
        // A stored password that does not open here is not the user's to lose: it comes
        // back once the key is mended, unless a new password replaces it.
        const std::optional<std::string> stored = ReadStoredPassword(ini);
        if (stored && IsProtected(*stored) &&
            protection.Open(QString::fromStdString(*stored)).Result == TDataProtection::TOpenResult::Failed)
            return {};
        // An empty password has nothing to protect; writing it as empty spares a key file to
        // users who never set one.
        ini.WriteBytesEverywhere(kPassword.Section, kPassword.Name, {});
        return {};
    }
    TKeyState keyState = TKeyState::Ok;
    const std::optional<std::string> protectedForm = protection.Protect(password, &keyState);
    if (!protectedForm) // never fall back to the password in clear
        return Text(TText::PasswordKeyAtSave) + KeyProblemMessage(keyState, protection.KeyFilePath());
    // Later duplicates are never read, but would keep a password in clear for good.
    ini.WriteBytesEverywhere(kPassword.Section, kPassword.Name, *protectedForm);
    return {};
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
    switch (ini.State()) {
    case TProfileFile::TFileState::Missing:
        settings.FileState = TSettingsFileState::Missing;
        break;
    case TProfileFile::TFileState::Read:
        settings.FileState = TSettingsFileState::Read;
        break;
    case TProfileFile::TFileState::NotAFile:
    case TProfileFile::TFileState::Unreadable:
        settings.FileState = TSettingsFileState::Unreadable;
        break;
    }
    settings.FileMessage = FileProblemMessage(ini);
    settings.UserId = ReadText(ini, kUserId);
    const TPasswordRead password = ReadPassword(ini, keyDir);
    settings.Password = password.Opened.Text;
    settings.PasswordUnreadable = password.Opened.Result == TDataProtection::TOpenResult::Failed;
    settings.PasswordMessage = password.Message;
    settings.Ip = ReadText(ini, kIp);
    return settings;
}

QString SettingsFilePathFor(const QString& executablePath) {
    const QFileInfo info(executablePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ini"));
}

void LoadSettings(const QString& iniPath, TSettingsTarget& target, const QString& keyDir) {
    const TProfileFile ini = TProfileFile::Load(iniPath);
    if (const QString problem = FileProblemMessage(ini); !problem.isEmpty())
        target.ShowSettingsMessage(problem);

    target.SetWindowTop(ReadInteger(ini, kTop));
    target.SetWindowLeft(ReadInteger(ini, kLeft));
    target.SetWindowHeight(ReadInteger(ini, kHeight));
    target.SetWindowWidth(ReadInteger(ini, kWidth));
    target.SetUserId(ReadText(ini, kUserId));
    const TPasswordRead password = ReadPassword(ini, keyDir);
    target.SetPassword(password.Opened.Text);
    if (!password.Message.isEmpty())
        target.ShowSettingsMessage(password.Message);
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
    const QString passwordProblem = WritePassword(ini, target.Password(), keyDir);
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
    if (!passwordProblem.isEmpty())
        throw TSettingsPasswordError(passwordProblem.toStdString());
}

} // namespace tolvane

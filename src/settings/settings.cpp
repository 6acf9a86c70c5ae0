#include "settings.h"

#include "data_protection.h"
#include "profile_file.h"
#include "settings_keys.h"

#include "core/cp932.h"
#include "core/texts.h"
#include "text/qt_text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tolvane {
namespace {

using namespace settings_keys;

int ReadInteger(const TProfileFile& ini, const TKey& key, int defaultValue) {
    return std::clamp(ini.ReadInteger(key.Section, key.Name, defaultValue), key.Min, key.Max);
}

bool ReadBool(const TProfileFile& ini, const TKey& key, bool defaultValue) {
    return ini.ReadBool(key.Section, key.Name, defaultValue);
}

QString ReadText(const TProfileFile& ini, const TKey& key) {
    return ini.ReadString(key.Section, key.Name, DefaultValue(key).Text);
}

// "HH:MM" on the 24-hour clock, two digits each.
bool IsTimeOfDay(const QString& text) {
    if (text.size() != 5 || text[2] != u':')
        return false;
    for (int i : {0, 1, 3, 4}) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return text.left(2).toInt() < 24 && text.mid(3).toInt() < 60;
}

// The text of a time-of-day key that is there but no time of day; empty otherwise.
QString UnreadableTimeOfDay(const TProfileFile& ini, const TKey& key) {
    if (key.Type != TType::TimeOfDay)
        return {};
    const QString text = ReadText(ini, key);
    return text.trimmed().isEmpty() || IsTimeOfDay(text) ? QString() : text;
}

// Reads a key as its type wants; place stands for the table's default where the default is
// not fixed (a toolbar's place). Not for the protected password.
TValue ReadValue(const TProfileFile& ini, const TKey& key, std::optional<int> place = std::nullopt) {
    switch (key.Type) {
    case TType::Integer:
        return {ReadInteger(ini, key, place.value_or(key.IntDefault())), {}};
    case TType::Boolean:
        return {ReadBool(ini, key, place.value_or(key.IntDefault()) != 0) ? 1 : 0, {}};
    case TType::TimeOfDay: {
        const QString text = ReadText(ini, key);
        return {0, IsTimeOfDay(text) ? text : QString()};
    }
    case TType::Text:
    case TType::ProtectedText:
        break;
    }
    return {0, ReadText(ini, key)};
}

void WriteInteger(TProfileFile& ini, const TKey& key, int value) {
    ini.WriteInteger(key.Section, key.Name, value);
}

void WriteBool(TProfileFile& ini, const TKey& key, bool value) {
    ini.WriteBool(key.Section, key.Name, value);
}

void WriteText(TProfileFile& ini, const TKey& key, const QString& value) {
    ini.WriteString(key.Section, key.Name, value);
}

// Not for the protected password.
void WriteValue(TProfileFile& ini, const TKey& key, const TValue& value) {
    switch (key.Type) {
    case TType::Integer:
        WriteInteger(ini, key, value.Number);
        return;
    case TType::Boolean:
        WriteBool(ini, key, value.Number != 0);
        return;
    case TType::Text:
    case TType::TimeOfDay:
    case TType::ProtectedText:
        break;
    }
    WriteText(ini, key, value.Text);
}

bool IsDefault(const TKey& key, const TValue& value) {
    if (key.Type == TType::Integer || key.Type == TType::Boolean)
        return value.Number == key.IntDefault();
    return value.Text == DefaultValue(key).Text;
}

int CurrentPlace(const TSettingsTarget& target, TKeyId id) {
    const int toolBar = ToolBarOf(id);
    const QRect rect = target.ToolBarRect(toolBar);
    const int place[] = {rect.left(), rect.top(), rect.width(), rect.height(),
                         target.ToolBarFloating(toolBar) ? 1 : 0};
    return place[ToolBarField(id)];
}

// Into the features or their [Reachability] part, wherever the key goes.
void PutFeature(TFeatureSettings& features, const TKey& key, const TValue& value) {
    if (!Put(features, key, value))
        Put(features.Reachability, key, value);
}

TValue FeatureValue(const TFeatureSettings& features, const TKey& key) {
    if (std::optional<TValue> value = Get(features, key))
        return *value;
    return Get(features.Reachability, key).value_or(TValue());
}

// The window's value of a key that is neither the password nor a feature key.
TValue TargetValue(const TSettingsTarget& target, TKeyId id) {
    switch (id) {
    case TKeyId::Top:
        return {target.WindowTop(), {}};
    case TKeyId::Left:
        return {target.WindowLeft(), {}};
    case TKeyId::Height:
        return {target.WindowHeight(), {}};
    case TKeyId::Width:
        return {target.WindowWidth(), {}};
    case TKeyId::UserId:
        return {0, target.UserId()};
    case TKeyId::Ip:
        return {0, target.Ip()};
    case TKeyId::Timer:
        return {0, target.TimerText()};
    case TKeyId::Screen:
        return {target.Screen(), {}};
    case TKeyId::NomalScreenSize:
        return {target.NormalMode() ? 1 : 0, {}};
    case TKeyId::NotifyStateChange:
        return {target.NotifyStateChange() ? 1 : 0, {}};
    default:
        break;
    }
    if (id >= TKeyId::ToolBar1Left && id <= TKeyId::ToolBar2Floating)
        return {CurrentPlace(target, id), {}};
    return {};
}

using TKeyState = TDataProtection::TKeyState;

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
        ini.ReadBytes(Key(TKeyId::Password).Section, Key(TKeyId::Password).Name, TProfileFile::kMaxFileBytes);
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
                                         : DefaultValue(Key(TKeyId::Password)).Text);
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
        ini.WriteBytesEverywhere(Key(TKeyId::Password).Section, Key(TKeyId::Password).Name, {});
        return {};
    }
    TKeyState keyState = TKeyState::Ok;
    const std::optional<std::string> protectedForm = protection.Protect(password, &keyState);
    if (!protectedForm) // never fall back to the password in clear
        return Text(TText::PasswordKeyAtSave) + KeyProblemMessage(keyState, protection.KeyFilePath());
    // Later duplicates are never read, but would keep a password in clear for good.
    ini.WriteBytesEverywhere(Key(TKeyId::Password).Section, Key(TKeyId::Password).Name, *protectedForm);
    return {};
}

// A secret the user wrote into the file by hand is stored protected from the next save on,
// as the router's password is; while the key is refused it stays as the user wrote it.
void ProtectPlainValue(TProfileFile& ini, const TKey& key, const QString& keyDir) {
    const std::optional<std::string> stored =
        ini.ReadBytes(key.Section, key.Name, TProfileFile::kMaxFileBytes);
    if (!stored || stored->empty() || IsProtected(*stored))
        return;
    const std::optional<std::string> protectedForm =
        TDataProtection(keyDir).Protect(QString::fromStdString(Cp932ToUtf8(*stored)));
    if (protectedForm)
        ini.WriteBytesEverywhere(key.Section, key.Name, *protectedForm);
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
    settings.UserId = ReadText(ini, Key(TKeyId::UserId));
    const TPasswordRead password = ReadPassword(ini, keyDir);
    settings.Password = password.Opened.Text;
    settings.PasswordUnreadable = password.Opened.Result == TDataProtection::TOpenResult::Failed;
    settings.PasswordMessage = password.Message;
    settings.PasswordKey = password.Opened.Key;
    settings.KeyFile = TDataProtection(keyDir).KeyFilePath();
    settings.Ip = ReadText(ini, Key(TKeyId::Ip));
    return settings;
}

void LoadSettings(const QString& iniPath, TSettingsTarget& target, const QString& keyDir) {
    const TProfileFile ini = TProfileFile::Load(iniPath);
    if (const QString problem = FileProblemMessage(ini); !problem.isEmpty())
        target.ShowSettingsMessage(problem);

    TFeatureSettings features;
    int place[2][4] = {}; // each toolbar's left, top, width and height, until Floating
    for (const TKey& key : kKeys) {
        if (key.Use == TUse::Service)
            continue;
        if (key.Type == TType::ProtectedText) {
            const TPasswordRead password = ReadPassword(ini, keyDir);
            target.SetPassword(password.Opened.Text);
            if (!password.Message.isEmpty())
                target.ShowSettingsMessage(password.Message);
            continue;
        }
        if (key.Use == TUse::Feature) {
            PutFeature(features, key, ReadValue(ini, key));
            if (const QString written = UnreadableTimeOfDay(ini, key); !written.isEmpty())
                target.ShowSettingsMessage(TextWith(TText::DailyAtUnreadable, written));
            continue;
        }
        const TKeyId id = std::get<TKeyId>(key.Where);
        const TValue value =
            key.Use == TUse::Place ? ReadValue(ini, key, CurrentPlace(target, id)) : ReadValue(ini, key);
        if (key.Use == TUse::Place) {
            const int toolBar = ToolBarOf(id);
            const int field = ToolBarField(id);
            if (field < 4) {
                place[toolBar - 1][field] = value.Number;
                continue;
            }
            const int* p = place[toolBar - 1];
            target.PlaceToolBar(toolBar, MakeRect(p[0], p[1], p[2], p[3]), value.Number != 0);
            continue;
        }
        switch (id) {
        case TKeyId::Top:
            target.SetWindowTop(value.Number);
            break;
        case TKeyId::Left:
            target.SetWindowLeft(value.Number);
            break;
        case TKeyId::Height:
            target.SetWindowHeight(value.Number);
            break;
        case TKeyId::Width:
            target.SetWindowWidth(value.Number);
            break;
        case TKeyId::UserId:
            target.SetUserId(value.Text);
            break;
        case TKeyId::Ip:
            target.SetIp(value.Text);
            break;
        case TKeyId::Timer:
            target.SetTimerText(value.Text);
            break;
        case TKeyId::Screen:
            target.SetScreen(value.Number);
            break;
        case TKeyId::NomalScreenSize:
            target.SetNormalMode(value.Number != 0);
            break;
        case TKeyId::NotifyStateChange:
            target.SetNotifyStateChange(value.Number != 0);
            break;
        default:
            break;
        }
    }
    target.SetFeatures(features);
}

void SaveSettings(const QString& iniPath, const TSettingsTarget& target, const QString& keyDir) {
    TProfileFile ini = TProfileFile::Load(iniPath);
    const TFeatureSettings* features = target.Features();
    QString passwordProblem;
    for (const std::size_t index : kWriteOrder) {
        const TKey& key = kKeys[index];
        if (key.Use == TUse::Service) {
            if (key.Type == TType::ProtectedText)
                ProtectPlainValue(ini, key, keyDir);
            continue;
        }
        if (key.Type == TType::ProtectedText) {
            passwordProblem = WritePassword(ini, target.Password(), keyDir);
            continue;
        }
        // A compact window's size says nothing about the normal size: keep the file's.
        if ((key.Is(TKeyId::Height) || key.Is(TKeyId::Width)) && target.HasCompactSize())
            continue;
        if (key.Use == TUse::Feature) {
            if (!features)
                continue;
            const TValue value = FeatureValue(*features, key);
            if (IsDefault(key, value) && !ini.ReadBytes(key.Section, key.Name))
                continue;
            // A time the user wrote that could not be read stays as written, to be mended.
            if (value.Text.isEmpty() && !UnreadableTimeOfDay(ini, key).isEmpty())
                continue;
            WriteValue(ini, key, value);
            continue;
        }
        WriteValue(ini, key, TargetValue(target, std::get<TKeyId>(key.Where)));
    }
    ini.Save();
    if (!passwordProblem.isEmpty())
        throw TSettingsPasswordError(passwordProblem.toStdString());
}

TFeatureSettings ReadFeatureSettings(const QString& iniPath) {
    const TProfileFile ini = TProfileFile::Load(iniPath);
    TFeatureSettings features;
    for (const TKey& key : kKeys) {
        if (key.Use == TUse::Feature)
            PutFeature(features, key, ReadValue(ini, key));
    }
    return features;
}

} // namespace tolvane

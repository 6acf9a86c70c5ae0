#pragma once

#include "core/error.h"
#include "settings/data_protection.h"
#include "settings/feature_settings.h"
#include "settings/settings_place.h"

#include <QRect>
#include <QString>

namespace tolvane {

// What the settings are read into and written from: the main window. LoadSettings and
// SaveSettings call these in the order the keys are read and written, so the window sees
// exactly the sequence of changes a load makes (a changed interval text, for one, runs
// the interval field's change handler at that moment).
class TSettingsTarget {
public:
    virtual ~TSettingsTarget() = default;

    virtual int WindowTop() const = 0;
    virtual int WindowLeft() const = 0;
    virtual int WindowHeight() const = 0;
    virtual int WindowWidth() const = 0;
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual void SetWindowHeight(int height) = 0;
    virtual void SetWindowWidth(int width) = 0;
    // True when the window has exactly the compact size (read from the platform now).
    virtual bool HasCompactSize() const = 0;

    virtual QString UserId() const = 0;
    virtual QString Password() const = 0;
    virtual QString Ip() const = 0;
    virtual QString TimerText() const = 0;
    virtual int Screen() const = 0; // selected item of the initial-screen group, -1 for none
    virtual bool NormalMode() const = 0;
    virtual void SetUserId(const QString& text) = 0;
    virtual void SetPassword(const QString& text) = 0;
    virtual void SetIp(const QString& text) = 0;
    virtual void SetTimerText(const QString& text) = 0;
    virtual void SetScreen(int item) = 0; // the group clamps: below -1 -> -1, 2 and above -> 1
    virtual void SetNormalMode(bool normal) = 0;
    // Whether a change of the line's state category is announced through the tray icon.
    virtual bool NotifyStateChange() const = 0;
    virtual void SetNotifyStateChange(bool on) = 0;

    // toolBar is 1 or 2. The rectangle is in screen coordinates when floating, in the
    // control bar's otherwise.
    virtual QRect ToolBarRect(int toolBar) const = 0;
    virtual bool ToolBarFloating(int toolBar) const = 0;
    virtual void PlaceToolBar(int toolBar, const QRect& rect, bool floating) = 0;

    // A message for the user's message label (a stored password that could not be opened).
    virtual void ShowSettingsMessage(const QString& message) = 0;

    // The settings of the history, alerts, watchdog and hooks. A target that does not keep
    // them returns nothing, and saving then leaves their keys in the file as they are.
    virtual const TFeatureSettings* Features() const { return nullptr; }
    virtual void SetFeatures(const TFeatureSettings& /*features*/) {}
};

// What was at the settings path when it was read.
enum class TSettingsFileState {
    Missing,    // no file: the defaults
    Read,       // a regular file, read
    Unreadable, // something that cannot be read as the settings (a folder, a FIFO, no rights):
                // the defaults; a save will not replace it
};

// The router link's part of the settings, for tolvanectl: the same keys and defaults as the
// window reads (UserID, Password opened from its protected form, IP).
struct TRouterSettings {
    QString UserId;
    QString Password;
    QString Ip;
    // The stored password was protected but could not be opened; Password is then empty.
    bool PasswordUnreadable = false;
    // Why, for the user (names the key file when the key is the cause).
    QString PasswordMessage;
    // The key's part in it: Ok or Missing when the key was usable or is lost (the password
    // was stored with another key), else what keeps the key file from being used.
    TDataProtection::TKeyState PasswordKey = TDataProtection::TKeyState::Ok;
    QString KeyFile; // the key file's path; empty without a key folder
    // Missing and Unreadable both give the defaults above; a caller that was told to use
    // this file should treat Unreadable as an error (FileMessage names the file).
    TSettingsFileState FileState = TSettingsFileState::Missing;
    QString FileMessage;
};
TRouterSettings ReadRouterSettings(const QString& iniPath, const QString& keyDir = {});

// The message given to ShowSettingsMessage when the stored password cannot be opened.
QString PasswordUnreadableMessage();

// Thrown by SaveSettings when a new password could not be protected (the key is refused):
// every other key has been written, and the stored password kept as it was. The message
// names the key file and how to mend it.
class TSettingsPasswordError : public TError {
public:
    using TError::TError;
};

// Reads the file (missing file, section or key: the defaults) and applies every key in order.
// keyDir is the folder of the per-user password key; empty means the user's default.
// A file that cannot be read, or a stored password that does not open, is told once
// through ShowSettingsMessage.
void LoadSettings(const QString& iniPath, TSettingsTarget& target, const QString& keyDir = {});

// Writes the keys in order. Throws TError "<path> に書き込めません" when the file cannot be
// written (or was not a readable file when read); the previous file is then left intact.
// While the password field is empty and the stored password does not open (a refused or
// lost key), the stored value is kept as it is. Throws TSettingsPasswordError, after saving
// the rest, when a new password cannot be protected.
void SaveSettings(const QString& iniPath, const TSettingsTarget& target, const QString& keyDir = {});

// The settings of the history, alerts, watchdog and hooks as LoadSettings gives them to
// SetFeatures (missing file or key: the defaults; values held within their ranges).
TFeatureSettings ReadFeatureSettings(const QString& iniPath);

} // namespace tolvane

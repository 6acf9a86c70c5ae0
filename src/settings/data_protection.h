#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The folder of the per-user password key: $XDG_CONFIG_HOME/tolvane, or ~/.config/tolvane;
// empty when neither that variable nor HOME gives an absolute folder.
QString DefaultKeyDir();

// Creates the folder and any missing parents with mode 0700 (existing ones are left as they
// are); false when a part cannot be made or is no folder.
bool MakePrivateFolder(const QString& dir);

// Protects the stored password with a per-user secret key: 32 random bytes in the file
// "password.key" of the key folder, readable by its owner only. A protected value is
// kProtectedMarker followed by the Base64 of a fresh nonce and the authenticated cipher
// text of the password's UTF-8 bytes.
class TDataProtection {
public:
    static constexpr std::string_view kProtectedFamily = "sodium:";
    static constexpr std::string_view kProtectedMarker = "sodium:v1:";
    static constexpr const char* kKeyFileName = "password.key";

    // keyDir: the key folder; empty means DefaultKeyDir().
    explicit TDataProtection(const QString& keyDir = {});

    QString KeyDir() const { return KeyDir_; }
    // Empty when there is no key folder (no HOME).
    QString KeyFilePath() const;

    // What stands in the way of using the key file.
    enum class TKeyState {
        Ok,
        Missing,      // not made yet (Protect makes it)
        NoKeyDir,     // no folder to keep it in: neither XDG_CONFIG_HOME nor HOME is set
        OpenToOthers, // group or others may read it
        SymbolicLink,
        Damaged, // not a regular file, or not the key's size
        OtherOwner,
        Unreadable,   // cannot be opened or read (the folder's rights, for one)
        CannotCreate, // missing, and it cannot be made (the folder cannot be made or written)
    };

    // The stored form of text, creating the key (and its folder, mode 0700) on first use.
    // Nothing when the key cannot be created or is not safe to use (a symbolic link, the
    // wrong size, another owner, or open to group or others); keyState then says why.
    std::optional<std::string> Protect(const QString& text, TKeyState* keyState = nullptr) const;

    enum class TOpenResult {
        Plain,  // not "sodium:": a plain value written by an earlier version, taken as it is
        Opened, // protected, and opened with the key
        Failed, // protected, but it does not open (no usable key, another key, damaged)
    };
    struct TOpened {
        TOpenResult Result = TOpenResult::Plain;
        QString Text; // empty when Failed
        // Failed for want of a usable key: why (Ok when the key was fine or not needed).
        TKeyState Key = TKeyState::Ok;
    };
    // stored is the value's text as read from the settings file.
    TOpened Open(const QString& stored) const;

private:
    QString KeyDir_;
};

} // namespace tolvane

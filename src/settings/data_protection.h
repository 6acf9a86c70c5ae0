#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The folder of the per-user password key: $XDG_CONFIG_HOME/tolvane, or ~/.config/tolvane.
QString DefaultKeyDir();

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
    QString KeyFilePath() const;

    // The stored form of text, creating the key (and its folder, mode 0700) on first use.
    // Nothing when the key cannot be created or is not safe to use (a symbolic link, the
    // wrong size, another owner, or open to group or others).
    std::optional<std::string> Protect(const QString& text) const;

    enum class TOpenResult {
        Plain,  // not "sodium:": a plain value written by an earlier version, taken as it is
        Opened, // protected, and opened with the key
        Failed, // protected, but it does not open (no usable key, another key, damaged)
    };
    struct TOpened {
        TOpenResult Result = TOpenResult::Plain;
        QString Text; // empty when Failed
    };
    // stored is the value's text as read from the settings file.
    TOpened Open(const QString& stored) const;

private:
    QString KeyDir_;
};

} // namespace tolvane

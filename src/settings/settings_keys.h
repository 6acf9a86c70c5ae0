#pragma once

#include <array>
#include <string_view>

// Every key of the settings file, with its section, type and default, in the order in
// which the keys are read.
namespace tolvane::settings_keys {

enum class TType {
    Integer,
    Text,
    ProtectedText, // text stored in protected form (see TDataProtection)
    Boolean,       // written "1" / "0", read as an integer
};

struct TKey {
    std::string_view Section;
    std::string_view Name;
    TType Type;
    int IntDefault;               // Integer and Boolean
    std::string_view TextDefault; // Text and ProtectedText
};

inline constexpr std::string_view kSettings = "Settings";

inline constexpr TKey kTop{kSettings, "Top", TType::Integer, 100, {}};
inline constexpr TKey kLeft{kSettings, "Left", TType::Integer, 100, {}};
inline constexpr TKey kHeight{kSettings, "Height", TType::Integer, 342, {}};
inline constexpr TKey kWidth{kSettings, "Width", TType::Integer, 506, {}};
inline constexpr TKey kUserId{kSettings, "UserID", TType::Text, 0, "root"};
inline constexpr TKey kPassword{kSettings, "Password", TType::ProtectedText, 0, ""};
inline constexpr TKey kIp{kSettings, "IP", TType::Text, 0, "192.168.0.1"};
inline constexpr TKey kTimer{kSettings, "Timer", TType::Text, 0, "100"};
inline constexpr TKey kScreen{kSettings, "Screen", TType::Integer, 1, {}};
// The file has always spelled it this way.
inline constexpr TKey kNomalScreenSize{kSettings, "NomalScreenSize", TType::Boolean, 1, {}};

// Added later than the others, so it comes last: older files simply lack it.
inline constexpr TKey kNotifyStateChange{kSettings, "NotifyStateChange", TType::Boolean, 0, {}};

inline constexpr std::array<TKey, 11> kSettingsKeys = {
    kTop, kLeft,  kHeight, kWidth,           kUserId,           kPassword,
    kIp,  kTimer, kScreen, kNomalScreenSize, kNotifyStateChange};

// The sections of the two toolbars, each with the same five keys. Their defaults are the
// toolbar's place when the settings are read (its rectangle, and whether it floats).
inline constexpr std::array<std::string_view, 2> kToolBarSections = {"ToolBar1", "ToolBar2"};
inline constexpr std::string_view kToolBarLeft = "Left";
inline constexpr std::string_view kToolBarTop = "Top";
inline constexpr std::string_view kToolBarWidth = "Width";
inline constexpr std::string_view kToolBarHeight = "Height";
inline constexpr std::string_view kToolBarFloating = "Floating"; // Boolean

// toolBar is 1 or 2.
constexpr std::string_view ToolBarSection(int toolBar) {
    return kToolBarSections[toolBar == 2 ? 1 : 0];
}

} // namespace tolvane::settings_keys

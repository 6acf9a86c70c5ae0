#pragma once

#include "core/cp932.h"
#include "core/texts.h"

#include <QString>

#include <string>
#include <string_view>

// The one bridge between Qt's strings and the program's texts. The program's own texts are
// UTF-8; CP932 is the router's, converted only where the router's bytes are read or written
// and where a byte length is the rule (the tray tip).
namespace tolvane {

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A catalogue text as Qt takes it: for the window, the settings' messages and tolvanectl.
inline QString Text(TText id) {
    return FromUtf8(Utf8(id));
}

// CP932 bytes to and from Qt's strings.
inline QString FromSjis(std::string_view bytes) {
    return FromUtf8(Cp932ToUtf8(bytes));
}
inline std::string ToSjis(const QString& text) {
    return Utf8ToCp932(text.toStdString());
}

} // namespace tolvane

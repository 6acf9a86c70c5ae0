#pragma once

#include "core/cp932.h"
#include "core/texts.h"

#include <QString>

#include <string>

namespace tolvane {

// A catalogue text as Qt takes it: for the window, the settings' messages and tolvanectl.
inline QString Text(TText id) {
    const std::string_view text = Utf8(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// CP932 bytes (a slot of the line state table, a text for the router) to and from the screen.
inline QString FromSjis(const std::string& bytes) {
    return QString::fromStdString(Cp932ToUtf8(bytes));
}
inline std::string ToSjis(const QString& text) {
    return Utf8ToCp932(text.toStdString());
}

} // namespace tolvane

#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The system's error numbers in the two languages the program speaks: English for
// tolvanectl and the stored records, the same whatever the user's locale, and a Japanese
// phrase for the window.
std::string SystemErrorEnglish(int error);
// The phrase for the window (UTF-8); a number without a phrase of its own is named by its number.
std::string SystemErrorJapanese(int error);
// The error number whose text (English, or the system's in the current locale) ends `text`;
// 0 when none does.
int SystemErrorIn(std::string_view text);

} // namespace tolvane

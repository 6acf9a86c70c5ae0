// Arbitrary bytes as a settings file: reading never crashes, values stay within their
// bounds, and writing a key keeps every other key's value.
#include "settings/profile_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TProfileFile file = TProfileFile::FromBytes(QStringLiteral("/nonexistent/fuzz.ini"), bytes);
    for (std::string_view key : {"Top", "UserID", "Password", "Timer", "NomalScreenSize"}) {
        if (auto value = file.ReadBytes("Settings", key); value && value->size() > TProfileFile::kMaxValueBytes)
            std::abort();
        (void)file.ReadInteger("Settings", key, 100);
        (void)file.ReadBool("settings", key, true);
        (void)file.ReadString("SETTINGS", key, QString());
    }
    const auto before = file.ReadBytes("ToolBar1", "Left");
    file.WriteBytes("Settings", "UserID", "ro\r\not");
    file.WriteInteger("Settings", "Top", -5);
    if (file.ReadInteger("Settings", "Top", 0) != -5)
        std::abort();
    if (file.ReadBytes("ToolBar1", "Left") != before)
        std::abort();
    // What is written reads back the same after a round trip through the text.
    const TProfileFile again = TProfileFile::FromBytes(file.Path(), file.Text());
    if (again.ReadInteger("Settings", "Top", 0) != -5 || again.ReadBytes("ToolBar1", "Left") != before)
        std::abort();
    return 0;
}

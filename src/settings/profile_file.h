#pragma once

#include "core/error.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A Windows profile (INI) file held in memory: read once, changed key by key, written back
// in one atomic replace. It keeps the file as it is (line order, unknown keys, comments,
// blank lines, line ends) and changes only the lines of the keys that are written.
//
// Reading follows the profile rules: section and key names match without regard to ASCII
// case; a missing file, section or key gives the caller's default; the first of duplicated
// sections or keys wins; a value is trimmed of surrounding blanks, then a matching pair of
// surrounding quotes (" or ') is taken off, and it is cut to 2047 bytes at a character
// boundary. Section names, key names and values are CP932 bytes in the file.
class TProfileFile {
public:
    // Longest text value read, in bytes of the file.
    static constexpr std::size_t kMaxValueBytes = 2047;
    // Only this much of a file is read; anything past the last line break within it is
    // treated as absent (and is not written back).
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

    // An empty file that will be written to path.
    explicit TProfileFile(QString path);

    enum class TFileState {
        Missing,    // no file: reads as empty, Save creates it
        Read,       // a regular file, read
        NotAFile,   // a folder, a FIFO, a device...: not opened for reading nor replaced
        Unreadable, // a regular file that cannot be read
    };

    // Reads the file at path. Only a regular file is read (opened without blocking, so a
    // FIFO cannot hang the caller); anything else reads as an empty file and is then not
    // replaced by Save (its other keys would be lost). A UTF-8 byte-order mark at the start
    // is skipped, and written back.
    static TProfileFile Load(const QString& path);
    // A file given as its bytes (the path is only where Save writes).
    static TProfileFile FromBytes(const QString& path, std::string_view bytes);

    const QString& Path() const { return Path_; }
    TFileState State() const { return State_; }

    // The value's bytes as read (trimmed, unquoted, cut to maxBytes), or nothing when the
    // section or the key is missing.
    std::optional<std::string> ReadBytes(std::string_view section, std::string_view key,
                                         std::size_t maxBytes = kMaxValueBytes) const;
    QString ReadString(std::string_view section, std::string_view key, const QString& defaultValue) const;
    // A whole number (see ParseWholeNumber); anything else, an empty value included, gives
    // the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // An integer with the default 1 or 0; any non-zero value is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Replaces the key's line in place, or adds the key at the end of its section, or adds
    // the section at the end of the file. Line breaks in the value become blanks so that a
    // value can never start a line of its own; a value that would lose its blanks or quotes
    // on reading is written in double quotes.
    void WriteBytes(std::string_view section, std::string_view key, std::string_view value);
    void WriteString(std::string_view section, std::string_view key, const QString& value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Like WriteBytes, and also replaces the key's later duplicates (in the same section or
    // in a repeated one), which reading never sees but which would keep their old value.
    void WriteBytesEverywhere(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes as Save would write them.
    std::string Text() const;

    // Replaces the file at Path() with Text() in one step (a temporary file in the same
    // folder, then a rename), leaving the previous file as it was on failure. Where the
    // folder does not let a file be created beside it, an existing file that can be written
    // is written in place instead. Throws TError "<path> に書き込めません" on failure.
    void Save() const;

private:
    enum class TLineKind { Other, Section, Key };
    struct TLine {
        std::string Text;   // without its line end
        std::string Ending; // "\r\n", "\n" or "" (the last line of a file without a final break)
        TLineKind Kind = TLineKind::Other;
        std::string Name;           // lower-cased section or key name
        std::size_t ValueStart = 0; // Key: where the value begins in Text (after '=')
    };

    static TLine ParseLine(std::string text, std::string ending);
    static std::string QuotedForWriting(std::string_view value);
    // Index of the first line of the first section with that name, or npos.
    std::size_t FindSection(std::string_view lowerName) const;
    // Index of the first line of that key in the section starting at sectionLine, or npos.
    std::size_t FindKey(std::size_t sectionLine, std::string_view lowerKey) const;
    void InsertLine(std::size_t index, std::string text);

    QString Path_;
    std::vector<TLine> Lines_;
    std::string LineEnding_ = "\r\n"; // the file's style, for the lines that are added
    TFileState State_ = TFileState::Missing;
    bool ByteOrderMark_ = false;
};

// The error for a settings file that cannot be written: "<path> に書き込めません".
TError SettingsWriteError(const QString& path);

} // namespace tolvane

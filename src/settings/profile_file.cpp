#include "profile_file.h"

#include "core/cp932.h"
#include "core/texts.h"
#include "core/whole_number.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvane {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool HasQuotePair(std::string_view text) {
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

TError SettingsWriteError(const QString& path) {
    return TError(Utf8With(TText::SettingsWriteError, path.toStdString()));
}

TProfileFile::TProfileFile(QString path) : Path_(std::move(path)) {}

TProfileFile TProfileFile::Load(const QString& path) {
    TProfileFile profile(path);
    const QByteArray local = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        profile.State_ = errno == ENOENT || errno == ENOTDIR ? TFileState::Missing : TFileState::Unreadable;
        return profile;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        profile.State_ = TFileState::NotAFile;
        return profile;
    }
    std::string bytes;
    bool failed = false;
    char buffer[64 * 1024];
    while (bytes.size() <= kMaxFileBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) {
        profile.State_ = TFileState::Unreadable;
        return profile;
    }
    if (bytes.size() > kMaxFileBytes) {
        // Too big for a settings file: keep the whole lines within the limit.
        bytes.resize(kMaxFileBytes);
        const std::size_t lastBreak = bytes.rfind('\n');
        bytes.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    return FromBytes(path, bytes);
}

TProfileFile TProfileFile::FromBytes(const QString& path, std::string_view bytes) {
    TProfileFile profile(path);
    profile.State_ = TFileState::Read;
    // An editor that saves as UTF-8 may put a byte-order mark before the first section.
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
        profile.ByteOrderMark_ = true;
    }
    bool styleKnown = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string text;
        std::string ending;
        if (end == std::string_view::npos) {
            text = std::string(bytes.substr(start));
            start = bytes.size();
        } else {
            text = std::string(bytes.substr(start, end - start));
            ending = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
                ending = "\r\n";
            }
            start = end + 1;
            if (!styleKnown) {
                profile.LineEnding_ = ending;
                styleKnown = true;
            }
        }
        profile.Lines_.push_back(ParseLine(std::move(text), std::move(ending)));
    }
    return profile;
}

TProfileFile::TLine TProfileFile::ParseLine(std::string text, std::string ending) {
    TLine line;
    line.Text = std::move(text);
    line.Ending = std::move(ending);
    std::string_view view = line.Text;
    std::size_t first = 0;
    while (first < view.size() && IsBlank(view[first]))
        ++first;
    if (first == view.size() || view[first] == ';')
        return line;
    if (view[first] == '[') {
        std::size_t close = view.find(']', first + 1);
        if (close != std::string_view::npos) {
            line.Kind = TLineKind::Section;
            line.Name = LowerCp932(Trim(view.substr(first + 1, close - first - 1)));
        }
        return line;
    }
    std::size_t equals = view.find('=', first);
    if (equals == std::string_view::npos)
        return line;
    std::string_view key = Trim(view.substr(first, equals - first));
    if (key.empty())
        return line;
    line.Kind = TLineKind::Key;
    line.Name = LowerCp932(key);
    line.ValueStart = equals + 1;
    return line;
}

std::size_t TProfileFile::FindSection(std::string_view lowerName) const {
    for (std::size_t i = 0; i < Lines_.size(); ++i) {
        if (Lines_[i].Kind == TLineKind::Section && Lines_[i].Name == lowerName)
            return i;
    }
    return std::string::npos;
}

std::size_t TProfileFile::FindKey(std::size_t sectionLine, std::string_view lowerKey) const {
    for (std::size_t i = sectionLine + 1; i < Lines_.size() && Lines_[i].Kind != TLineKind::Section; ++i) {
        if (Lines_[i].Kind == TLineKind::Key && Lines_[i].Name == lowerKey)
            return i;
    }
    return std::string::npos;
}

std::optional<std::string> TProfileFile::ReadBytes(std::string_view section, std::string_view key,
                                                   std::size_t maxBytes) const {
    std::size_t sectionLine = FindSection(LowerCp932(section));
    if (sectionLine == std::string::npos)
        return std::nullopt;
    std::size_t keyLine = FindKey(sectionLine, LowerCp932(key));
    if (keyLine == std::string::npos)
        return std::nullopt;
    const TLine& line = Lines_[keyLine];
    std::string_view value = Trim(std::string_view(line.Text).substr(line.ValueStart));
    if (HasQuotePair(value))
        value = value.substr(1, value.size() - 2);
    // The profile functions hand back C strings: a NUL ends the value.
    value = value.substr(0, value.find('\0'));
    value = value.substr(0, Cp932PrefixLength(value, maxBytes));
    return std::string(value);
}

QString TProfileFile::ReadString(std::string_view section, std::string_view key,
                                 const QString& defaultValue) const {
    std::optional<std::string> value = ReadBytes(section, key);
    if (!value)
        return defaultValue;
    return QString::fromStdString(Cp932ToUtf8(*value));
}

int TProfileFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string> value = ReadBytes(section, key);
    if (!value)
        return defaultValue;
    return ParseWholeNumber(*value).value_or(defaultValue);
}

bool TProfileFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TProfileFile::InsertLine(std::size_t index, std::string text) {
    if (index > 0 && Lines_[index - 1].Ending.empty())
        Lines_[index - 1].Ending = LineEnding_;
    Lines_.insert(Lines_.begin() + static_cast<std::ptrdiff_t>(index),
                  ParseLine(std::move(text), LineEnding_));
}

std::string TProfileFile::QuotedForWriting(std::string_view value) {
    std::string safe(value);
    for (char& c : safe) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    if (!safe.empty() && (IsBlank(safe.front()) || IsBlank(safe.back()) || HasQuotePair(safe)))
        safe = '"' + safe + '"';
    return safe;
}

void TProfileFile::WriteBytes(std::string_view section, std::string_view key, std::string_view value) {
    const std::string safe = QuotedForWriting(value);
    std::size_t sectionLine = FindSection(LowerCp932(section));
    if (sectionLine == std::string::npos) {
        InsertLine(Lines_.size(), '[' + std::string(section) + ']');
        InsertLine(Lines_.size(), std::string(key) + '=' + safe);
        return;
    }
    std::size_t keyLine = FindKey(sectionLine, LowerCp932(key));
    if (keyLine != std::string::npos) {
        TLine& line = Lines_[keyLine];
        // The key keeps the spelling that the file gives it.
        std::string fileKey(Trim(std::string_view(line.Text).substr(0, line.ValueStart - 1)));
        line = ParseLine(fileKey + '=' + safe, line.Ending);
        return;
    }
    std::size_t insertAt = sectionLine + 1;
    for (std::size_t i = sectionLine + 1; i < Lines_.size() && Lines_[i].Kind != TLineKind::Section; ++i) {
        if (Lines_[i].Kind == TLineKind::Key)
            insertAt = i + 1;
    }
    InsertLine(insertAt, std::string(key) + '=' + safe);
}

void TProfileFile::WriteBytesEverywhere(std::string_view section, std::string_view key,
                                        std::string_view value) {
    WriteBytes(section, key, value);
    const std::string safe = QuotedForWriting(value);
    const std::string lowerSection = LowerCp932(section);
    const std::string lowerKey = LowerCp932(key);
    bool inSection = false;
    for (TLine& line : Lines_) {
        if (line.Kind == TLineKind::Section)
            inSection = line.Name == lowerSection;
        else if (inSection && line.Kind == TLineKind::Key && line.Name == lowerKey) {
            std::string fileKey(Trim(std::string_view(line.Text).substr(0, line.ValueStart - 1)));
            line = ParseLine(fileKey + '=' + safe, line.Ending);
        }
    }
}

void TProfileFile::WriteString(std::string_view section, std::string_view key, const QString& value) {
    WriteBytes(section, key, Utf8ToCp932(value.toStdString()));
}

void TProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteBytes(section, key, std::to_string(value));
}

void TProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteBytes(section, key, value ? "1" : "0");
}

std::string TProfileFile::Text() const {
    std::string text(ByteOrderMark_ ? kByteOrderMark : std::string_view());
    for (const TLine& line : Lines_) {
        text += line.Text;
        text += line.Ending;
    }
    return text;
}

void TProfileFile::Save() const {
    if (State_ == TFileState::NotAFile || State_ == TFileState::Unreadable)
        throw SettingsWriteError(Path_);
    const std::string text = Text();
    QSaveFile file(Path_);
    // Qt takes this path only when the folder refuses the temporary file (EACCES); anywhere
    // else the replace stays atomic.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsWriteError(Path_);
    // flush() is checked here because commit() does not see a failure of the buffer's flush.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.flush()) {
        file.cancelWriting();
        throw SettingsWriteError(Path_);
    }
    if (!file.commit())
        throw SettingsWriteError(Path_);
}

} // namespace tolvane

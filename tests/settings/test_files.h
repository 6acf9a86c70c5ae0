#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

#include <string>
#include <string_view>

namespace tolvane::testing {

inline void WriteFileBytes(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file " + path.toStdString());
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

} // namespace tolvane::testing

// Readable failure output for Qt strings (found by argument-dependent lookup: Qt's types live
// in the global namespace).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& out, const QStringList& list) {
    return out << list.join(QStringLiteral(" | ")).toStdString();
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << list;
}

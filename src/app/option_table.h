#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <span>

namespace tolvane {

// How an option takes its value.
enum class TOptionValue {
    None,         // a flag: "--help=x" is no such option
    Next,         // the next word, whatever it looks like ("-platform xcb")
    Joined,       // only after '=' ("-qmljsdebugger=port:1234")
    NextOrJoined, // either ("--settings FILE", "--settings=FILE")
};

// One row of a program's options.
struct TOption {
    QStringList Names; // every spelling: {"-h", "--help"}
    TOptionValue Value = TOptionValue::None;
    const char* Missing = "needs a value"; // said after the name when no next word is left
    bool Ends = false;                     // the reading stops after it (help, version)
    // Takes the value (empty for a flag) as written after the name; returns the error, else empty.
    std::function<QString(const QString& name, const QString& value)> Take;
};

// The rows every program has: "-h"/"--help" and "--version", each setting its flag and ending
// the reading.
TOption HelpOption(bool& help);
TOption VersionOption(bool& version);

// Reads the arguments (without the program's name) against the table, in order, up to the first
// error or the first row that ends the reading. Returns the error, else empty: an unknown
// "-word" is "unknown option 'ARG'", any other word "unexpected argument 'ARG'".
QString ReadOptions(std::span<const TOption> table, const QStringList& arguments);

} // namespace tolvane

#pragma once

#include "export/export_snapshot.h"

#include <QString>

#include <functional>

namespace tolvane {

// Journald's priorities, as the log helper prefixes them.
enum class TExportLogLevel { Error = 3, Warning = 4, Info = 6 };

// What the command topic asks for; the caller sends it as the user's own.
enum class TExportCommand { Connect, Disconnect };

struct TExportCallbacks {
    std::function<void(TExportLogLevel, const QString&)> Log;
    std::function<void(TExportCommand)> Command;
};

// The exports as the programs see them, whether linked in or loaded as a module.
class TExporter {
public:
    virtual ~TExporter() = default;
    // Opens the endpoint and starts connecting to the broker. What cannot start is said
    // through the log callback; the rest runs.
    virtual void Start() = 0;
    // The figures after a check (or any change of them).
    virtual void Update(const TExportSnapshot& snapshot) = 0;
    // The endpoint's port, 0 without one (the port given may be 0: any free one).
    virtual int ListeningPort() const = 0;
};

// Raised whenever TExportSnapshot, TExportSettings or TExporter change shape: a module built
// for another value is refused instead of being called.
inline constexpr int kExportInterfaceVersion = 1;

} // namespace tolvane

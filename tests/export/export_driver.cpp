// A program that holds the exports as a program of ours will: loaded as the module, fed
// snapshots through standard input ("up", "down", "unreachable", "quit"), saying what it
// gets on standard output ("ready port=N", "command connect", "log 4 text").
#include "export/export_module.h"
#include "settings/export_settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace tolvane;

namespace {

TExportSnapshot Snapshot(const std::string& what, int interval) {
    TExportSnapshot s;
    s.Checked = true;
    s.IntervalSeconds = interval;
    s.RequestSeconds = 0.01;
    s.LastCheck.TimeMs = QDateTime::currentMSecsSinceEpoch();
    if (what == "up") {
        s.LastCheck.Kind = TOutcomeKind::Success;
        s.LastCheck.StateIndex = 4;
        s.LastCheck.Category = TLineCategory::Up;
        s.LastCheck.StateName = "通信中";
        s.LastCheck.Address = "203.0.113.7";
    } else if (what == "down") {
        s.LastCheck.Kind = TOutcomeKind::Success;
        s.LastCheck.StateIndex = 6;
        s.LastCheck.Category = TLineCategory::Down;
        s.LastCheck.StateName = "未通信";
        s.Outages[0] = {1, 0};
    } else {
        s.LastCheck.Kind = TOutcomeKind::Error;
        s.LastCheck.Message = "timeout";
    }
    return s;
}

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::cerr << "usage: tolvane-export-driver SETTINGS.ini [MODULE-DIR]\n";
        return 64;
    }
    const TExportSettings settings = ReadExportSettings(args[1]);
    TExportCallbacks callbacks;
    callbacks.Log = [](TExportLogLevel level, const QString& text) {
        Say("log " + std::to_string(static_cast<int>(level)) + " " + text.toStdString());
    };
    callbacks.Command = [](TExportCommand command) {
        Say(command == TExportCommand::Connect ? "command connect" : "command disconnect");
    };
    QString error;
    std::unique_ptr<TExporter> exporter =
        LoadExporter(settings, {"tolvane-export-driver", "0.0.2"}, callbacks, &error, args.value(2));
    if (!exporter) {
        std::cerr << error.toStdString() << "\n";
        return 2;
    }
    exporter->Start();
    Say("ready port=" + std::to_string(exporter->ListeningPort()));

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") {
                QCoreApplication::quit();
                return;
            }
            exporter->Update(Snapshot(line, 1));
            Say("updated " + line);
        }
    });
    const int rc = app.exec();
    exporter.reset();
    return rc;
}

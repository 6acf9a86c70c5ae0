// What loading the exports costs a program that has only Qt Core, as meskudo and tolvaned
// load it when an export is turned on: resident memory and mapped libraries before the load,
// after the load, and after the endpoint serves its first text. Prints one JSON line.
//
// Usage: export_module_cost   (from the build folder: the module is found in bin/)
#include "export/export_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <cstdio>

using namespace tolvane;

namespace {

double RssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

int MappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    maps.open(QIODevice::ReadOnly);
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash > 0 && line.contains(".so"))
            files.insert(line.mid(slash));
    }
    return static_cast<int>(files.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double before = RssMiB();
    const int librariesBefore = MappedLibraries();
    TExportSettings settings;
    settings.MetricsListen = QStringLiteral("127.0.0.1:0");
    settings.MqttEnabled = argc > 1; // "mqtt": also the publisher (connecting to nothing)
    settings.MqttPort = 1;
    settings.MqttNodeId = QStringLiteral("bench");
    QString error;
    std::unique_ptr<TExporter> exporter =
        LoadExporter(settings, {"export_module_cost", "0.0.2"}, {}, &error, QStringLiteral("bin"));
    if (!exporter) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double loaded = RssMiB();
    const int librariesLoaded = MappedLibraries();
    exporter->Start();
    TExportSnapshot snapshot;
    snapshot.Checked = true;
    exporter->Update(snapshot);
    app.processEvents();
    std::printf("{\"item\":\"module\",\"mqtt\":%s,\"rss_before_mib\":%.1f,\"rss_loaded_mib\":%.1f,"
                "\"rss_started_mib\":%.1f,\"libraries_before\":%d,\"libraries_loaded\":%d}\n",
                settings.MqttEnabled ? "true" : "false", before, loaded, RssMiB(), librariesBefore,
                librariesLoaded);
    return 0;
}

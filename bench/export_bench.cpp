// The exports' costs. Two items, each printing one JSON line:
//   scrapes N [close] N scrapes of /metrics over keep-alive HTTP (or a new connection each,
//                     with "close") from a client in the same process, a new snapshot before
//                     each: the median time of one scrape, and the resident memory after the
//                     first 1,000 and at the end
//   broker N          a real mosquitto on a free loopback port stopped and started N times while
//                     a publisher is connected: the median time from the broker's start to
//                     the publisher's connection, and the resident memory before and after
// Everything listens on, and connects to, 127.0.0.1 only.
//
// Usage: export_bench scrapes N [close] | broker N   (from the build folder: the module is found in bin/)
#include "export/export_module.h"
#include "export/mqtt_publisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

[[maybe_unused]] int MappedLibraries() {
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

bool WaitFor(const std::function<bool()>& condition, int boundMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TExportSnapshot Snapshot(int i) {
    TExportSnapshot s;
    s.Checked = true;
    s.IntervalSeconds = 100;
    s.RequestSeconds = 0.001 * (i % 50);
    s.LastCheck.Kind = TOutcomeKind::Success;
    s.LastCheck.StateIndex = i % 3 == 0 ? 6 : 4;
    s.LastCheck.Category = i % 3 == 0 ? TLineCategory::Down : TLineCategory::Up;
    s.LastCheck.StateName = i % 3 == 0 ? "未通信" : "通信中";
    s.LastCheck.Address = "203.0.113." + std::to_string(i % 250);
    s.LastCheck.TimeMs = 1'700'000'000'000 + i * 1000LL;
    s.Outages[0] = {i / 3, i * 1.5};
    s.Availability = {0.99, 0.995, 0.999};
    s.ReconnectsByUser = i / 10;
    return s;
}

const QString kModuleDir = QStringLiteral("bin");
const TBuildInfo kBuild{"export_bench", "0.0.2"};

int Scrapes(int count, bool reconnect) {
    TExportSettings settings;
    settings.MetricsListen = QStringLiteral("127.0.0.1:0");
    QString error;
    std::unique_ptr<TExporter> exporter = LoadExporter(settings, kBuild, {}, &error, kModuleDir);
    if (!exporter) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    exporter->Start();
    QTcpSocket client;
    const auto connectClient = [&] {
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(exporter->ListeningPort()));
        return WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; });
    };
    if (!connectClient())
        return 1;
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Filled in before the first figure: its own growth is not the exporter's.
    std::vector<double> times(static_cast<std::size_t>(count), 0.0);
    double rssAfterWarmUp = 0;
    qint64 bodyBytes = 0;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        exporter->Update(Snapshot(i));
        QByteArray reply;
        timer.start();
        if (reconnect && i > 0 && !connectClient())
            return 1;
        client.write(request);
        qint64 wanted = -1;
        const bool done = WaitFor([&] {
            reply += client.readAll();
            const qsizetype end = reply.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            if (wanted < 0) {
                const qsizetype at = reply.toLower().indexOf("content-length:");
                wanted =
                    end + 4 + reply.mid(at + 15, reply.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
            return reply.size() >= wanted;
        });
        if (!done || !reply.startsWith("HTTP/1.1 200")) {
            std::fprintf(stderr, "scrape %d failed: %s\n", i, reply.left(200).constData());
            return 1;
        }
        times[static_cast<std::size_t>(i)] = timer.nsecsElapsed() / 1e6;
        bodyBytes = wanted - reply.indexOf("\r\n\r\n") - 4;
        if (i + 1 == 1000)
            rssAfterWarmUp = RssMiB();
    }
    std::printf("{\"item\":\"scrapes\",\"connection\":\"%s\",\"count\":%d,\"median_ms\":%.3f,\"max_ms\":%.3f,"
                "\"body_bytes\":%lld,"
                "\"rss_after_1000_mib\":%.1f,\"rss_end_mib\":%.1f}\n",
                reconnect ? "new each" : "kept", count, Median(times),
                *std::max_element(times.begin(), times.end()), static_cast<long long>(bodyBytes),
                rssAfterWarmUp, RssMiB());
    return 0;
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int Broker(int cycles) {
    QTemporaryDir dir;
    const quint16 port = FreePort();
    const QString conf = dir.filePath(QStringLiteral("mosquitto.conf"));
    {
        QFile file(conf);
        file.open(QIODevice::WriteOnly);
        QTextStream(&file) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
    }
    QProcess broker;
    const auto startBroker = [&] {
        broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
        return broker.waitForStarted(30000);
    };
    if (!startBroker())
        return 1;
    TMqttOptions options;
    options.Port = port;
    options.Names.NodeId = QStringLiteral("bench");
    options.Names.Program = QStringLiteral("export_bench");
    options.Names.Version = QStringLiteral("0.0.2");
    options.FirstRetryMs = 50;
    options.MaxRetryMs = 200;
    int warnings = 0;
    TMqttPublisher publisher(
        options,
        {[&](TExportLogLevel level, const QString&) { warnings += level == TExportLogLevel::Warning; }, {}});
    publisher.Update(Snapshot(1));
    publisher.Start();
    if (!WaitFor([&] { return publisher.Connected(); }))
        return 1;
    const double before = RssMiB();
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < cycles; ++i) {
        broker.terminate();
        broker.waitForFinished(30000);
        if (!WaitFor([&] { return !publisher.Connected(); }))
            return 1;
        publisher.Update(Snapshot(i));
        timer.start();
        if (!startBroker() || !WaitFor([&] { return publisher.Connected(); })) {
            std::fprintf(stderr, "cycle %d: no reconnection\n", i);
            return 1;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    broker.terminate();
    broker.waitForFinished(30000);
    std::printf("{\"item\":\"broker\",\"cycles\":%d,\"reconnect_median_ms\":%.1f,\"reconnect_max_ms\":%.1f,"
                "\"rss_before_mib\":%.1f,\"rss_after_mib\":%.1f,\"warnings\":%d}\n",
                cycles, Median(times), *std::max_element(times.begin(), times.end()), before, RssMiB(),
                warnings);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString item = args.value(1);
    const int count = args.value(2).toInt();
    if (item == QLatin1String("scrapes") && count > 0)
        return Scrapes(count, args.value(3) == QLatin1String("close"));
    if (item == QLatin1String("broker") && count > 0)
        return Broker(count);
    std::fprintf(stderr, "usage: export_bench scrapes N [close] | broker N\n");
    return 64;
}

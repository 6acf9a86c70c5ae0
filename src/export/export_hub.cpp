#include "export/export_hub.h"

#include "export/metrics_server.h"
#include "export/mqtt_publisher.h"
#include "export/text_file.h"

namespace tolvane {

TExportHub::TExportHub(const TExportSettings& settings, TBuildInfo build, TExportCallbacks callbacks,
                       QObject* parent)
    : QObject(parent), Settings(settings), Build(std::move(build)), Callbacks(std::move(callbacks)) {}

TExportHub::~TExportHub() = default;

void TExportHub::Log(TExportLogLevel level, const QString& text) {
    if (Callbacks.Log)
        Callbacks.Log(level, text);
}

void TExportHub::Start() {
    if (!Settings.MetricsListen.isEmpty()) {
        QString error;
        const std::optional<TListenAddress> address = ParseListenAddress(Settings.MetricsListen, &error);
        auto server = std::make_unique<TMetricsServer>();
        if (address && server->Listen(*address, &error)) {
            Server = std::move(server);
            Server->SetText(QByteArray::fromStdString(MetricsText({}, Build)));
            const QString host = address->Address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QStringLiteral("[%1]").arg(address->Address.toString())
                                     : address->Address.toString();
            Log(TExportLogLevel::Info,
                QStringLiteral("metrics on http://%1:%2/metrics").arg(host).arg(Server->Port()));
        } else {
            Log(TExportLogLevel::Error, QStringLiteral("metrics: ") + error);
        }
    }
    if (Settings.MqttEnabled) {
        if (Settings.MqttPasswordUnreadable)
            Log(TExportLogLevel::Warning,
                QStringLiteral("MQTT: the stored [Mqtt] Password does not open here; connecting without it"));
        TMqttOptions options;
        options.Host = Settings.MqttHost;
        options.Port = Settings.MqttPort;
        options.User = Settings.MqttUser;
        options.Password = Settings.MqttPassword;
        options.CaFile = Settings.MqttCaFile;
        options.Names.BaseTopic = Settings.MqttBaseTopic;
        options.Names.DiscoveryPrefix = Settings.MqttDiscoveryPrefix;
        options.Names.NodeId = Settings.MqttNodeId;
        options.Names.Program = QString::fromStdString(Build.Program);
        options.Names.Version = QString::fromStdString(Build.Version);
        options.Names.AllowCommands = Settings.MqttAllowCommands;
        Mqtt = std::make_unique<TMqttPublisher>(std::move(options), Callbacks);
        Mqtt->Start();
    }
}

void TExportHub::Update(const TExportSnapshot& snapshot) {
    if (Server || !Settings.MetricsTextFile.isEmpty()) {
        const std::string text = MetricsText(snapshot, Build);
        if (Server)
            Server->SetText(QByteArray::fromStdString(text));
        if (!Settings.MetricsTextFile.isEmpty()) {
            const QString error =
                QString::fromStdString(WriteTextFileAtomically(Settings.MetricsTextFile.toStdString(), text));
            if (error.isEmpty() && !TextFileComplaint.isEmpty())
                Log(TExportLogLevel::Info,
                    QStringLiteral("metrics: %1 is written again").arg(Settings.MetricsTextFile));
            else if (!error.isEmpty() && error != TextFileComplaint)
                Log(TExportLogLevel::Warning, QStringLiteral("metrics: ") + error);
            TextFileComplaint = error;
        }
    }
    if (Mqtt)
        Mqtt->Update(snapshot);
}

int TExportHub::ListeningPort() const {
    return Server ? Server->Port() : 0;
}

} // namespace tolvane

#pragma once

#include "export/export_interface.h"
#include "export/metrics_text.h"
#include "settings/export_settings.h"

#include <QObject>

#include <memory>

namespace tolvane {

class TMetricsServer;
class TMqttPublisher;

// The exports the settings turn on, fed from one snapshot: the HTTP endpoint, the text file
// and the MQTT publisher.
class TExportHub : public QObject, public TExporter {
    Q_OBJECT
public:
    TExportHub(const TExportSettings& settings, TBuildInfo build, TExportCallbacks callbacks,
               QObject* parent = nullptr);
    ~TExportHub() override;

    void Start() override;
    void Update(const TExportSnapshot& snapshot) override;
    int ListeningPort() const override;

private:
    void Log(TExportLogLevel level, const QString& text);

    TExportSettings Settings;
    TBuildInfo Build;
    TExportCallbacks Callbacks;
    std::unique_ptr<TMetricsServer> Server;
    std::unique_ptr<TMqttPublisher> Mqtt;
    QString TextFileComplaint; // said once until a write succeeds again
};

} // namespace tolvane

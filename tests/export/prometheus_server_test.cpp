// A real Prometheus server scrapes the exports of a program every second, and its query API
// tells the line going down.
#include "export_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::kBoundMs;
using test::RunProgram;
using test::WaitFor;

using test::QueryValue;

TEST(PrometheusServer, ScrapesTheLineGoingDown) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("driver.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream(&file) << "[Metrics]\r\nListen=127.0.0.1:0\r\n";
    }
    QProcess driver;
    driver.start(QStringLiteral(TOLVANE_BINARY_DIR "/tests/export/tolvane-export-driver"),
                 {ini, QStringLiteral(TOLVANE_BINARY_DIR "/bin")});
    QByteArray said;
    ASSERT_TRUE(WaitFor([&] {
        said += driver.readAllStandardOutput();
        return said.contains("ready port=") && said.endsWith('\n');
    })) << said.constData();
    const quint16 metricsPort = said.mid(said.indexOf("ready port=") + 11).trimmed().toUShort();
    ASSERT_GT(metricsPort, 0) << said.constData();
    driver.write("up\n");

    test::TPrometheus prometheus;
    ASSERT_TRUE(prometheus.Start(metricsPort, "tolvane")) << prometheus.Output().constData();
    const quint16 port = prometheus.Port;

    ASSERT_TRUE(WaitFor(
        [&] { return QueryValue(port, QStringLiteral("tolvane_line_up")) == QLatin1String("1"); }, 60000))
        << prometheus.Output().constData();
    EXPECT_EQ(QueryValue(port, QStringLiteral("up{job=\"tolvane\"}")), QStringLiteral("1"));
    EXPECT_EQ(QueryValue(port, QStringLiteral("tolvane_line_state{state=\"connected\"}")),
              QStringLiteral("1"));

    driver.write("down\n");
    EXPECT_TRUE(WaitFor(
        [&] { return QueryValue(port, QStringLiteral("tolvane_line_up")) == QLatin1String("0"); }, 60000));
    EXPECT_EQ(QueryValue(port, QStringLiteral("tolvane_line_state{state=\"disconnected\"}")),
              QStringLiteral("1"));
    EXPECT_EQ(QueryValue(port, QStringLiteral("tolvane_outages_total{kind=\"line-down\"}")),
              QStringLiteral("1"));

    driver.write("quit\n");
    EXPECT_TRUE(driver.waitForFinished(kBoundMs));
}

} // namespace
} // namespace tolvane

// The endpoint, the text file and the module, without a broker.
#include "export/export_module.h"
#include "export/metrics_server.h"
#include "export/metrics_text.h"
#include "export/text_file.h"
#include "settings/settings_place.h"
#include "export_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvane {
namespace {

using test::RunProgram;

const QString kModuleDir = QStringLiteral(TOLVANE_BINARY_DIR "/bin");
const TBuildInfo kBuild{"meskudo", "0.0.2"};

TEST(ListenAddress, WhatIsTaken) {
    ASSERT_EQ(qEnvironmentVariable("TOLVANE_LOOPBACK_ONLY"), QStringLiteral("1"));
    const struct {
        const char* Text;
        const char* Address; // nullptr: refused
        int Port;
    } cases[] = {
        {"127.0.0.1:10187", "127.0.0.1", 10187},
        {" [::1]:9 ", "::1", 9},
        {"localhost:8080", "127.0.0.1", 8080},
        {"127.0.0.1:0", "127.0.0.1", 0},
        {"::1:80", nullptr, 0},    // IPv6 wants brackets
        {"127.0.0.1", nullptr, 0}, // no port
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:+80", nullptr, 0},
        {"router.example:80", nullptr, 0}, // names are not looked up
        {"0.0.0.0:10187", nullptr, 0},     // off this machine while TOLVANE_LOOPBACK_ONLY=1
        {"192.0.2.1:10187", nullptr, 0},
        {"[::]:10187", nullptr, 0},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<TListenAddress> parsed = ParseListenAddress(QString::fromUtf8(c.Text), &error);
        if (!c.Address) {
            EXPECT_FALSE(parsed) << c.Text;
            EXPECT_FALSE(error.isEmpty()) << c.Text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.Text << ": " << error.toStdString();
        EXPECT_EQ(parsed->Address, QHostAddress(QString::fromUtf8(c.Address))) << c.Text;
        EXPECT_EQ(parsed->Port, c.Port) << c.Text;
    }
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(TextFile, ReplacedWholeWithTheUmasksMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvane.prom"));
    const mode_t old = ::umask(022);
    EXPECT_EQ(WriteTextFileAtomically(path.toStdString(), "first\n"), "");
    ::umask(077);
    EXPECT_EQ(WriteTextFileAtomically(path.toStdString(), "second\n"), "");
    ::umask(old);
    EXPECT_EQ(ReadAll(path), "second\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the new file's mode follows the umask at its writing";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tolvane.prom")})
        << "no temporary file left";
}

TEST(TextFile, AFailureLeavesNothingAndSaysWhy) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath(QStringLiteral("no-such-folder/tolvane.prom")).toStdString();
    const std::string error = WriteTextFileAtomically(missing, "x\n");
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
    EXPECT_NE(WriteTextFileAtomically(dir.path().toStdString() + "/", "x\n"), "");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

struct TLogged {
    std::vector<std::pair<TExportLogLevel, QString>> Lines;
    TExportCallbacks Callbacks() {
        return {[this](TExportLogLevel level, const QString& text) { Lines.emplace_back(level, text); }, {}};
    }
    int Containing(const QString& part) const {
        return static_cast<int>(std::count_if(Lines.begin(), Lines.end(),
                                              [&](const auto& l) { return l.second.contains(part); }));
    }
};

TExportSnapshot UpSnapshot() {
    TExportSnapshot s;
    s.Checked = true;
    s.LastCheck.Kind = TOutcomeKind::Success;
    s.LastCheck.StateIndex = 4;
    s.LastCheck.Category = TLineCategory::Up;
    s.LastCheck.StateName = "通信中";
    s.LastCheck.TimeMs = 1'700'000'000'000;
    return s;
}

TEST(Module, LoadedItServesTheMetricsOverHttp) {
    TExportSettings settings;
    settings.MetricsListen = QStringLiteral("127.0.0.1:0");
    TLogged log;
    QString error;
    std::unique_ptr<TExporter> exporter = LoadExporter(settings, kBuild, log.Callbacks(), &error, kModuleDir);
    ASSERT_TRUE(exporter) << error.toStdString();
    exporter->Start();
    const int port = exporter->ListeningPort();
    ASSERT_GT(port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    test::TRunResult run =
        RunProgram(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-i"), base + "/metrics"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_TRUE(run.Out.startsWith("HTTP/1.1 200")) << run.Out.constData();
    EXPECT_TRUE(run.Out.contains("Content-Type: text/plain; version=0.0.4; charset=utf-8"))
        << run.Out.constData();
    EXPECT_TRUE(run.Out.contains("\ntolvane_line_up 0\n")) << "before any update";

    exporter->Update(UpSnapshot());
    run = RunProgram(QStringLiteral("curl"), {QStringLiteral("-sS"), base + "/metrics"});
    EXPECT_EQ(run.Out, QByteArray::fromStdString(MetricsText(UpSnapshot(), kBuild)));

    run = RunProgram(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-i"), base + "/"});
    EXPECT_TRUE(run.Out.startsWith("HTTP/1.1 200")) << run.Out.constData();
    EXPECT_TRUE(run.Out.contains("href=\"/metrics\"")) << run.Out.constData();

    for (const QStringList& args :
         {QStringList{base + "/nothing"},
          QStringList{QStringLiteral("-X"), QStringLiteral("POST"), base + "/metrics"}}) {
        run = RunProgram(QStringLiteral("curl"),
                         QStringList{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                     QStringLiteral("-w"), QStringLiteral("%{http_code}")} +
                             args);
        EXPECT_TRUE(run.Out.startsWith('4')) << args.join(u' ').toStdString() << ": " << run.Out.constData();
    }
    EXPECT_EQ(log.Containing(QStringLiteral("metrics on http://127.0.0.1:%1/metrics").arg(port)), 1);
}

TEST(Module, APortInUseIsSaidAndTheRestRuns) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    TExportSettings settings;
    settings.MetricsListen = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    settings.MetricsTextFile = dir.filePath(QStringLiteral("tolvane.prom"));
    TLogged log;
    QString error;
    std::unique_ptr<TExporter> exporter = LoadExporter(settings, kBuild, log.Callbacks(), &error, kModuleDir);
    ASSERT_TRUE(exporter) << error.toStdString();
    exporter->Start();
    EXPECT_EQ(exporter->ListeningPort(), 0);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].first, TExportLogLevel::Error);
    EXPECT_TRUE(
        log.Lines[0].second.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(taken.serverPort())))
        << log.Lines[0].second.toStdString();
    exporter->Update(UpSnapshot());
    EXPECT_EQ(ReadAll(settings.MetricsTextFile),
              QByteArray::fromStdString(MetricsText(UpSnapshot(), kBuild)));
}

TEST(Module, ATextFileThatCannotBeWrittenIsSaidOnceUntilItWorks) {
    QTemporaryDir dir;
    TExportSettings settings;
    settings.MetricsTextFile = dir.filePath(QStringLiteral("later/tolvane.prom"));
    TLogged log;
    QString error;
    std::unique_ptr<TExporter> exporter = LoadExporter(settings, kBuild, log.Callbacks(), &error, kModuleDir);
    ASSERT_TRUE(exporter) << error.toStdString();
    exporter->Start();
    for (int i = 0; i < 3; ++i)
        exporter->Update(UpSnapshot());
    EXPECT_EQ(log.Containing(QStringLiteral("later/")), 1);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("later")));
    exporter->Update(UpSnapshot());
    EXPECT_EQ(log.Containing(QStringLiteral("written again")), 1);
    EXPECT_EQ(ReadAll(settings.MetricsTextFile),
              QByteArray::fromStdString(MetricsText(UpSnapshot(), kBuild)));
}

TEST(Module, FoundWhereThePackagePutsIt) {
    // The package puts the programs in bin/ and the module in lib/<multiarch>/tolvane/.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral(TOLVANE_PACKAGE_MODULEDIR));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral(TOLVANE_PACKAGE_MODULEDIR)));
    const QString module = QDir(folder).filePath(QLatin1String(kExportModuleName));
    ASSERT_TRUE(QFile::copy(QDir(kModuleDir).filePath(QLatin1String(kExportModuleName)), module));
    const QString found = FindModule(QLatin1String(kExportModuleName), ModuleFolders(root.filePath(QStringLiteral("bin"))));
    ASSERT_EQ(found, module);

    TExportSettings settings;
    settings.MetricsTextFile = root.filePath(QStringLiteral("tolvane.prom"));
    QString error;
    EXPECT_TRUE(LoadExporter(settings, kBuild, {}, &error, QFileInfo(found).path())) << error.toStdString();
}

TEST(Module, MissingModuleIsSaid) {
    QTemporaryDir empty;
    QString error;
    EXPECT_FALSE(LoadExporter(TExportSettings{}, kBuild, {}, &error, empty.path()));
    EXPECT_TRUE(error.contains(QLatin1String(kExportModuleName))) << error.toStdString();
}

} // namespace
} // namespace tolvane

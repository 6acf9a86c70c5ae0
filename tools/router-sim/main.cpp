/*
 * Parses the command line, wires termination signals into the Qt event loop, starts the simulator
 * and serves until a signal quits the loop. Signal handling is in place before the simulator
 * starts. The port file and the "listening" line follow a successful Start, since with port 0 the
 * real number is known only then.
 */
#include "router_sim.h"
#include "sim_options.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kUsageExit = 64;
int SignalPipe[2] = {-1, -1};

// Does nothing but write(), which is async-signal-safe; the byte makes the other end readable and
// so activates the notifier in main.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const auto parsed = tolvane::sim::ParseSimOptions(app.arguments().mid(1));
    if (parsed.Help) {
        std::fputs(qPrintable(tolvane::sim::SimUsage()), stdout);
        return 0;
    }
    if (!parsed.Options) {
        std::fprintf(stderr, "tolvane-router-sim: %s\n\n%s", qPrintable(parsed.Error),
                     qPrintable(tolvane::sim::SimUsage()));
        return kUsageExit;
    }

    // SIGINT/SIGTERM reach the event loop through a socket pair, so the loop ends normally.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) {
        std::perror("tolvane-router-sim: socketpair");
        return 1;
    }
    QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a client that has already gone could end the process.
    std::signal(SIGPIPE, SIG_IGN);

    tolvane::sim::TRouterSim sim(*parsed.Options);
    QString error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "tolvane-router-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!parsed.Options->PortFile.isEmpty()) {
        // QSaveFile puts the file in place only at commit, so a waiting script never reads half a
        // number.
        QSaveFile portFile(parsed.Options->PortFile);
        if (!portFile.open(QIODevice::WriteOnly) ||
            portFile.write(QByteArray::number(sim.Port()) + '\n') < 0 || !portFile.commit()) {
            std::fprintf(stderr, "tolvane-router-sim: cannot write port file %s\n",
                         qPrintable(parsed.Options->PortFile));
            return 1;
        }
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(sim.Port()));
    // Output to a pipe is block buffered, so a waiting parent would not see the line without the
    // flush.
    std::fflush(stdout);
    return app.exec();
}

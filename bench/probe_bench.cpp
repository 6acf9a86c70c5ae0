// The probe scheduler over an hour, two ways.
//
// Simulated: TReachability on a simulated clock with scripted targets (each answer 5 ms), one
// hour at the default 10 s interval in an instant: rounds, probes and timer wake-ups per round,
// and the CPU the scheduling itself costs. The same with the worst timing the rules allow
// (three failed rounds, then one that succeeds on its last two targets, over and over).
//
// Real, shortened and scaled: TReachability with the real prober and QTimer against four
// targets on loopback (tcp: ports whose connects an acceptor thread takes; icmp: 127.0.0.1 and
// its neighbours, where ping sockets are allowed), the interval cut to --interval-ms so that an
// hour's 360 rounds run in --rounds * interval. A round's work does not depend on the interval
// (between rounds the process sleeps on one timer), so the main thread's CPU for 360 rounds is
// the CPU of an hour at 10 s. Wake-ups are the process's voluntary context switches.
//
// Usage: probe_bench [--method tcp|icmp] [--interval-ms 100] [--rounds 360]
// Runs with TOLVANE_LOOPBACK_ONLY=1 whatever the caller set: nothing leaves the machine.
#include "probe/loopback_ports.h"
#include "probe/reachability.h"
#include "probe/simulated_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long VoluntarySwitches() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    }
    return -1;
}

TProbeConfig Config(const QString& targets, const QString& method) {
    TReachabilitySettings settings;
    settings.Enabled = true;
    settings.Method = method;
    settings.Targets = targets;
    return ProbeConfigFrom(settings);
}

struct TSimulatedHour {
    int Rounds = 0;
    int Probes = 0;
    int TimerWakeups = 0; // the scheduler's and the round's own timers
    double CpuMs = 0;
};

// An hour on the simulated clock. worst: fail, fail, fail, then succeed on the last two targets.
TSimulatedHour SimulateHour(bool worst) {
    TSimulatedTime time;
    TSimulatedHour hour;
    int answers = 0;
    int round = 0;
    int attempt = 0;
    TReachability::TDeps deps;
    deps.Time = &time;
    deps.PingPermitted = [] { return true; };
    deps.MakeProber = [&](TProbeMethod, const std::string&) {
        return std::make_unique<TScriptedProber>(time, [&](const TProbeTarget&) {
            ++hour.Probes;
            ++answers;
            const bool succeeds = !worst || (round % 4 == 3 && attempt >= 2);
            ++attempt;
            return succeeds ? Answered(5) : Failed();
        });
    };
    TReachability reach(Config(QStringLiteral("a b c d"), QStringLiteral("icmp")), deps);
    QObject::connect(&reach, &TReachability::RoundDone, [&](const TRoundReport&) {
        ++hour.Rounds;
        ++round;
        attempt = 0;
    });
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    reach.SetMayProbe(true);
    time.Advance(3'600'000);
    hour.CpuMs = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1000;
    hour.TimerWakeups = time.Fired - answers; // the scripted answers come on timers too
    return hour;
}

// Takes every connection to its port and closes it, on a thread of its own.
class TAcceptor {
public:
    TAcceptor() {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin_port);
        ::listen(Fd, 64);
        Thread = std::thread([this] {
            while (!Stop) {
                const int client = ::accept(Fd, nullptr, nullptr);
                if (client >= 0)
                    ::close(client);
            }
        });
    }
    ~TAcceptor() {
        Stop = true;
        ::shutdown(Fd, SHUT_RDWR);
        Thread.join();
        ::close(Fd);
    }
    std::uint16_t Port = 0;

private:
    int Fd = -1;
    std::atomic<bool> Stop = false;
    std::thread Thread;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("TOLVANE_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const QString method = option("--method", QStringLiteral("tcp"));
    const int intervalMs = option("--interval-ms", QStringLiteral("100")).toInt();
    const int rounds = option("--rounds", QStringLiteral("360")).toInt();

    for (const bool worst : {false, true}) {
        const TSimulatedHour hour = SimulateHour(worst);
        std::printf("{\"name\":\"simulated %s\",\"rounds\":%d,\"probes\":%d,\"timer_wakeups\":%d,"
                    "\"cpu_ms\":%.2f}\n",
                    worst ? "worst" : "steady", hour.Rounds, hour.Probes, hour.TimerWakeups, hour.CpuMs);
    }

    std::vector<std::unique_ptr<TAcceptor>> acceptors;
    QString targets;
    if (method == QLatin1String("icmp")) {
        targets = QStringLiteral("127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4");
    } else {
        for (int i = 0; i < 4; ++i) {
            acceptors.push_back(std::make_unique<TAcceptor>());
            targets += QStringLiteral("127.0.0.1:%1 ").arg(acceptors.back()->Port);
        }
    }
    TProbeConfig config = Config(targets, method);
    config.IntervalMs = intervalMs;
    TReachability reach(config);
    int done = 0;
    int probes = 0;
    int answered = 0;
    QObject::connect(&reach, &TReachability::RoundDone, [&](const TRoundReport& report) {
        probes += static_cast<int>(report.Result.Attempts.size());
        answered += report.Result.Answered;
        if (++done == rounds + 1)
            app.quit();
    });
    // The first round opens what is opened once (the prober, the lookup of nothing); count from
    // its end.
    reach.SetMayProbe(true);
    while (done < 1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probes = 0;
    answered = 0;
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const long switches = VoluntarySwitches();
    QElapsedTimer wall;
    wall.start();
    const int before = done;
    app.exec();
    const int measured = done - before;
    const double cpuMs = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1000;
    const long wakeups = VoluntarySwitches() - switches;
    std::printf("{\"name\":\"real %s\",\"method\":\"%s\",\"interval_ms\":%d,\"rounds\":%d,\"probes\":%d,"
                "\"answered\":%d,\"seconds\":%.1f,\"cpu_ms\":%.1f,\"cpu_ms_per_360_rounds\":%.1f,"
                "\"wakeups_per_round\":%.2f}\n",
                method.toUtf8().constData(), ProbeMethodName(reach.Method()).data(), intervalMs, measured,
                probes, answered, static_cast<double>(wall.elapsed()) / 1000.0, cpuMs,
                cpuMs * 360.0 / measured, static_cast<double>(wakeups) / measured);
    return 0;
}

// The history over a synthetic year: `generate` writes it (`probed`: with the internet's state
// and a row of quality every minute), `page` times the page 履歴 opening on it and drawing the
// 30-day chart (`beyond`: the 30-day latency chart).
#include "history/history_compute.h"
#include "history/history_store.h"
#include "ui/history_page.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QToolButton>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

constexpr std::int64_t kDay = 86'400'000;

int Generate(const std::string& path, int days, std::int64_t endMs, bool probed) {
    {
        THistoryStore store; // the schema, as the program makes it
        store.Open(path, THistoryStore::TMode::ReadWrite);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO events(t, kind, outcome, state_index, category, state, status, message, "
                       "address, detail) VALUES(?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    std::mt19937_64 random(12);
    long rows = 0;
    const auto add = [&](std::int64_t t, THistoryKind kind, int outcome, int index, int category,
                         const char* state, int status, const char* message, const char* address,
                         int detail) {
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, t);
        sqlite3_bind_int(insert, 2, static_cast<int>(kind));
        const bool check = kind == THistoryKind::Check;
        check ? sqlite3_bind_int(insert, 3, outcome) : sqlite3_bind_null(insert, 3);
        check ? sqlite3_bind_int(insert, 4, index) : sqlite3_bind_null(insert, 4);
        check ? sqlite3_bind_int(insert, 5, category) : sqlite3_bind_null(insert, 5);
        state ? sqlite3_bind_text(insert, 6, state, -1, SQLITE_STATIC) : sqlite3_bind_null(insert, 6);
        check ? sqlite3_bind_int(insert, 7, status) : sqlite3_bind_null(insert, 7);
        message ? sqlite3_bind_text(insert, 8, message, -1, SQLITE_STATIC) : sqlite3_bind_null(insert, 8);
        address ? sqlite3_bind_text(insert, 9, address, -1, SQLITE_STATIC) : sqlite3_bind_null(insert, 9);
        sqlite3_bind_int(insert, 10, detail);
        sqlite3_step(insert);
        ++rows;
    };
    // A line that changes every few minutes: mostly up, short outages, the router now and then
    // not reached, a restart of the program once a week and a new address once a day.
    std::int64_t t = endMs - days * kDay;
    add(t, THistoryKind::Start, 0, 0, 0, nullptr, 0, nullptr, nullptr, 0);
    std::int64_t nextRestart = t + 7 * kDay;
    std::int64_t nextAddress = t;
    int addressNo = 0;
    char address[32];
    while (t < endMs) {
        t += 60'000 + static_cast<std::int64_t>(random() % 240'000);
        switch (random() % 6) {
        case 0:
            add(t, THistoryKind::Check, 0, 6, 0, "未通信", 200, nullptr, nullptr, 0);
            break;
        case 1:
            add(t, THistoryKind::Check, 0, 2, 1, "ダイヤル中", 200, nullptr, nullptr, 0);
            break;
        case 2:
            add(t, THistoryKind::Check, 2, -1, 0, nullptr, 0, "The router did not answer within 30 s",
                nullptr, 0);
            break;
        default:
            add(t, THistoryKind::Check, 0, 4, 2, "通信中", 200, nullptr, nullptr, 0);
            t += 60'000 + static_cast<std::int64_t>(random() % 240'000);
            add(t, THistoryKind::Check, 0, 6, 0, "未通信", 200, nullptr, nullptr, 0);
            break;
        }
        t += 20'000;
        add(t, THistoryKind::Check, 0, 4, 2, "通信中", 200, nullptr, nullptr, 0);
        // Probed: the internet reached, now and then lost or degraded for a while past the line.
        if (probed) {
            const int now = random() % 20 == 0   ? kInternetNotReached
                            : random() % 10 == 0 ? kInternetDegraded
                                                 : -1;
            add(t + 5'000, THistoryKind::Internet, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                now < 0 ? kInternetReached : now);
            if (now >= 0)
                add(t + 65'000, THistoryKind::Internet, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                    kInternetReached);
        }
        if (t >= nextAddress) {
            std::snprintf(address, sizeof address, "203.0.113.%d", ++addressNo % 250);
            add(t, THistoryKind::Address, 0, 0, 0, nullptr, 0, nullptr, address, 0);
            nextAddress += kDay;
        }
        if (t >= nextRestart) {
            add(t, THistoryKind::Stop, 0, 0, 0, nullptr, 0, nullptr, nullptr, 0);
            t += 3'600'000;
            add(t, THistoryKind::Start, 0, 0, 0, nullptr, 0, nullptr, nullptr, 0);
            nextRestart += 7 * kDay;
        }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db,
                 "INSERT OR REPLACE INTO meta(key, value) VALUES('heartbeat', strftime('%s','now') * 1000);"
                 "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    long minutes = 0;
    if (probed) {
        // A minute of six probes every minute of the span, as the program writes them.
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::ReadWrite);
        store.Begin();
        std::normal_distribution<double> noise(0.0, 2'500.0);
        for (std::int64_t minute = MinuteStartMs(endMs) - days * kDay; minute < MinuteStartMs(endMs);
             minute += 60'000) {
            const std::int64_t base =
                14'000 + static_cast<std::int64_t>(4'000 * (1 + std::sin(minute / 3.6e6)));
            TProbeSample samples[6];
            for (int i = 0; i < 6; ++i) {
                samples[i] = {minute + i * 10'000, 0, random() % 200 != 0, 0}; // one in 200 lost
                if (samples[i].Received)
                    samples[i].RttUs =
                        std::max<std::int64_t>(1'000, base + static_cast<std::int64_t>(noise(random)));
            }
            store.AppendQuality(QualityOfMinute(minute, ComputeQuality(samples)));
            ++minutes;
        }
        store.Commit();
        store.Close();
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::printf("rows %ld minutes %ld\n", rows, minutes);
    return 0;
}

int Page(int argc, char* argv[], const std::string& path, int runs, bool beyond) {
    QApplication app(argc, argv);
    std::vector<double> times, cpu;
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    std::size_t incidents = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        THistoryPage page(path, 60'000);
        page.resize(490, 180);
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.SetSpanIndex(2); // 30 days: reads
        if (!loaded.wait(10'000))
            return 1;
        if (beyond) {
            if (!page.BeyondButton()->isVisibleTo(&page) || !page.Latency()->HasRows())
                return 1;
            page.BeyondButton()->click(); // the internet's figure and the latency chart
        }
        const QPixmap drawn = page.grab();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - cpuStart);
        incidents = page.Report().Incidents.size();
        if (drawn.isNull())
            return 1;
    }
    std::vector<double> reads, computes, minutes, charts;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::ReadOnly);
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        const auto events = store.LoadSince(now - 30 * kDay);
        reads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::vector<TSpan> spans;
        const auto report = MakeHistoryReport(events, store.Heartbeat(), store.WriterRunning(), now,
                                              now - 30 * kDay, 60'000, &spans);
        const auto columns = TimelineColumns(spans, now - 30 * kDay, now, 400);
        computes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6 - reads.back());
        if (columns.empty() || report.Incidents.empty())
            return 1;
        timer.restart();
        const auto rows = store.LoadQuality(now - 30 * kDay, now);
        minutes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (beyond && rows.empty())
            return 1;
        if (beyond) {
            // The latency chart alone: its columns counted and drawn at the page's size.
            timer.restart();
            TLatencyChart chart;
            chart.resize(486, 120);
            chart.SetRows(rows, spans, now - 30 * kDay, now);
            const QPixmap drawn = chart.grab();
            charts.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (drawn.isNull())
                return 1;
        }
    }
    std::sort(reads.begin(), reads.end());
    std::sort(computes.begin(), computes.end());
    std::sort(minutes.begin(), minutes.end());
    std::sort(charts.begin(), charts.end());
    if (!charts.empty())
        std::printf("latency_chart_ms median %.1f ", charts[charts.size() / 2]);
    std::printf("read_ms median %.1f compute_ms median %.1f quality_read_ms median %.1f\n",
                reads[reads.size() / 2], computes[computes.size() / 2], minutes[minutes.size() / 2]);
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("page_ms median %.1f max %.1f cpu_ms median %.1f incidents %zu\n", times[times.size() / 2],
                times.back(), cpu[cpu.size() / 2], incidents);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 2 ? argv[1] : "";
    const bool also = argc > 4 && (std::string(argv[4]) == "probed" || std::string(argv[4]) == "beyond");
    if (command == "generate")
        return Generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 365, QDateTime::currentMSecsSinceEpoch(),
                        also);
    if (command == "page")
        return Page(argc, argv, argv[2], argc > 3 ? std::atoi(argv[3]) : 10, also);
    std::fprintf(stderr, "usage: history_bench generate DB [DAYS [probed]] | page DB [RUNS [beyond]]\n");
    return 64;
}

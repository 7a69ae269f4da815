// What one event record and one local log line cost, in CPU time:
//   record   LogManager::logEvent of a warning-sized record into an encrypted
//            file (JSON text, compression, sealing, the write)
//   line     logInfo through both sinks of the local log (the system log and
//            the rolling file) until the writer thread has written it; the
//            CPU of every thread of the process
//   format   the line format alone (MBLogFormater::formatLogMessage)
// Each iteration is 10 000 records or lines (Google Benchmark's flags apply,
// e.g. --benchmark_repetitions=5).

#include "core/Log.h"
#include "core/MBLogFormater.h"

#include "NorvexLogger/LogConfig.h"
#include "NorvexLogger/LogEvent.h"
#include "NorvexLogger/LogManager.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/async.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

constexpr int kCount = 10000;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A warning's record as the level functions make it.
nlohmann::json warningRecord(int i)
{
    return {{"message", "request /api/v1/meeting/join took 1834 ms, retrying with the next address " + std::to_string(i)},
            {"file", "RestApi.cpp"},
            {"function", "request"},
            {"line", "412"},
            {"level", "warn"}};
}

void records(benchmark::State& state, const QString& folder)
{
    norvex::LogConfig config;
    config.encryptionKey = config.encryptionIV = "0123456789abcdef0123456789abcdef";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        norvex::LogManager manager(folder + QStringLiteral("/records-%1").arg(round++));
        manager.initial(config);
        std::vector<norvex::LogEvent> events;
        events.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
            events.emplace_back(4, 1, QStringLiteral("WiFi"), warningRecord(i));
        state.ResumeTiming();
        for (const auto& event : events)
            manager.logEvent(event);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCount);
}

void lines(benchmark::State& state)
{
    Log::setup();
    const QString message = QStringLiteral("request /api/v1/meeting/join took 1834 ms, retrying with the next address");
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (int i = 0; i < kCount; ++i)
            logInfo(message);
        // Waits without spinning, so that only the lines' own work counts.
        auto pool = spdlog::thread_pool();
        while (pool && pool->queue_size() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Log::flush();
        state.SetIterationTime(processCpuSeconds() - start);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCount);
}

void format(benchmark::State& state)
{
    const LogLine line{QDateTime::currentDateTimeUtc(), Log::info, QStringLiteral("/src/app/data/RestApi.cpp"),
                       QStringLiteral("request"), 412,
                       QStringLiteral("request /api/v1/meeting/join took 1834 ms, retrying with the next address")};
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(MBLogFormater::formatLogMessage(line));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCount);
}

} // namespace

int main(int argc, char** argv)
{
    // The local log's files and the event files go to a folder of their own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, QFile::encodeName(home.path()).constData(), 1);
    const QString folder = home.path();

    benchmark::RegisterBenchmark("record", [&folder](benchmark::State& s) { records(s, folder); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("line", lines)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("format", format)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

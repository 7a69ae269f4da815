// What reading a large JSON reply costs against a plain parse of the same
// text, for list replies of 0.25, 1 and 2 MiB:
//   bound   the depth-bounded reader alone
//   reply   the reading of a REST reply in the provider: the console log
//           line and the event record of its body, and the value its caller
//           is handed a copy of
// Google Benchmark runs each five times (its flags apply); the least CPU
// time of each is compared, and one line a comparison is printed:
//   RATIO <bound|reply> <bytes> <ratio>
// zt-bench reads these. Exits 1 when a ratio is above 2.

#include "json/BoundedJson.h"
#include "data/NetworkResponse.h"
#include "data/RequestLogText.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kMaxRatio = 2.0;

// A list reply of small records (a meeting history, a contact list) until
// the text has `bytes`: the shape whose cost grows fastest when a reader
// does more than constant work per member.
std::string listReply(std::size_t bytes)
{
    std::string records;
    for (int i = 0; records.size() < bytes; ++i)
        records += (records.empty() ? "" : ",") + nlohmann::json{{"meetingId", i},
                                                                  {"subject", "Weekly sync"},
                                                                  {"startTime", 1700000000 + i * 1800}}
                                                      .dump();
    return R"({"status":true,"code":200,"data":[)" + records + "]}";
}

void plainParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void boundedParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BoundedJson::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void replyPath(benchmark::State& state, const QByteArray& body)
{
    for (auto _ : state) {
        NetworkResponse response;
        response.statusCode = 200;
        response.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        response.data = body;
        // Both log plugins write the body, then the caller's value is read.
        benchmark::DoNotOptimize(RequestLogText::body(response));
        benchmark::DoNotOptimize(RequestLogText::body(response));
        benchmark::DoNotOptimize(response.json());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}

// Keeps the least CPU time of each benchmark over its repetitions.
class LeastTimes final : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    LeastTimes() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            auto [it, added] = least.try_emplace(run.run_name.function_name, std::numeric_limits<double>::max());
            it->second = std::min(it->second, run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> least;
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::size_t> sizes = {256 * 1024, 1024 * 1024, 2 * 1024 * 1024};
    std::vector<std::string> texts;
    std::vector<QByteArray> bodies;
    for (std::size_t size : sizes) {
        texts.push_back(listReply(size));
        bodies.push_back(QByteArray::fromStdString(texts.back()));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string n = std::to_string(sizes[i]);
        const std::string& text = texts[i];
        const QByteArray& body = bodies[i];
        for (auto* b : {benchmark::RegisterBenchmark(("plain/" + n).c_str(), [&text](benchmark::State& s) { plainParse(s, text); }),
                        benchmark::RegisterBenchmark(("bound/" + n).c_str(), [&text](benchmark::State& s) { boundedParse(s, text); }),
                        benchmark::RegisterBenchmark(("reply/" + n).c_str(), [&body](benchmark::State& s) { replyPath(s, body); })})
            b->Unit(benchmark::kMillisecond);
    }
    // Five runs each unless the command line says otherwise (a later flag wins).
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, repetitions);
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    LeastTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool within = true;
    for (std::size_t size : sizes) {
        const std::string n = std::to_string(size);
        const auto plain = reporter.least.find("plain/" + n);
        if (plain == reporter.least.end() || plain->second <= 0)
            continue;
        for (const char* kind : {"bound", "reply"}) {
            const auto other = reporter.least.find(std::string(kind) + "/" + n);
            if (other == reporter.least.end())
                continue;
            const double ratio = other->second / plain->second;
            std::printf("RATIO %s %zu %.2f\n", kind, size, ratio);
            within = within && ratio <= kMaxRatio;
        }
    }
    return within ? 0 : 1;
}

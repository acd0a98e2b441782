#pragma once
// For benchmarks measured against a reference in the same run: the table as usual, then a
// summary (ours / theirs) worked out from the figures of the runs that did not fail.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tav::bench {

// The figures of one run: its real time per iteration (in the run's unit) and its counters
// ("bytes_per_second" among them when the run set its bytes).
struct RunFigures {
    double real_time = 0;
    std::map<std::string, double> counters;

    const double* counter(const std::string& name) const {
        auto it = counters.find(name);
        return it == counters.end() ? nullptr : &it->second;
    }
};

// By benchmark name ("BM_Ours/download:1/clients:16/min_time:2.000/real_time").
using RunTable = std::map<std::string, RunFigures>;

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    using Summary = std::function<void(const RunTable&)>;

    explicit RatioReporter(Summary summary) : summary_(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            RunFigures& f = runs_[r.benchmark_name()];
            f.real_time = r.GetAdjustedRealTime();
            for (const auto& [name, c] : r.counters) f.counters[name] = c.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        summary_(runs_);
    }

  private:
    Summary summary_;
    RunTable runs_;
};

// A benchmark program's main: the benchmarks with the table, then `summary`.
inline int run_with_summary(int argc, char** argv, RatioReporter::Summary summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tav::bench

#pragma once
// Benchmarks that time each of our operations beside libyuv's nearest equivalent
// in the same run, then print our time over libyuv's.
//
//   std::vector<BenchCase> cases = {{"I420ToNv12", [] { ours(); }, [] { theirs(); }}, ...};
//   return RatioReporter::RunAll(argc, argv, cases, "conversion");
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct BenchCase {
    const char* name;
    std::function<void()> ours, libyuv;
};

// Console output as usual, plus the times kept for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Registers "Pix/<name>" and "libyuv/<name>" for each case, runs what the
    // command line selects and prints the summary; the program's exit code.
    static int RunAll(int argc, char** argv, const std::vector<BenchCase>& cases,
                   const char* caseHeading) {
        for (const BenchCase& c : cases) {
            benchmark::RegisterBenchmark((std::string("Pix/") + c.name).c_str(),
                                         [&c](benchmark::State& s) {
                                             for (auto _ : s) c.ours();
                                         })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string("libyuv/") + c.name).c_str(),
                                         [&c](benchmark::State& s) {
                                             for (auto _ : s) c.libyuv();
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintSummary(cases, caseHeading);
        benchmark::Shutdown();
        return 0;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }

    void PrintSummary(const std::vector<BenchCase>& cases, const char* caseHeading) const {
        std::printf("\n%-16s %12s %12s %8s\n", caseHeading, "ours (us)", "libyuv (us)", "ratio");
        for (const BenchCase& c : cases) {
            const auto o = times_.find(std::string("Pix/") + c.name);
            const auto l = times_.find(std::string("libyuv/") + c.name);
            if (o == times_.end() || l == times_.end()) continue;
            std::printf("%-16s %12.1f %12.1f %8.2f\n", c.name, o->second, l->second,
                        o->second / l->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

#pragma once
// Benchmarks that time each of our operations beside libyuv's nearest equivalent
// and beside a plain copy of as many bytes as the operation moves (the larger of
// what it reads and what it writes: the machine's limit for it), in the same run;
// then print our time over libyuv's and over the copy's.
//
//   std::vector<BenchCase> cases = {{"I420ToNv12", [] { ours(); }, [] { theirs(); }, bytes}, ...};
//   return RatioReporter::RunAll(argc, argv, cases, "conversion");
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

// n bytes of a fixed pseudo-random picture.
inline std::vector<unsigned char> BenchRandomBytes(std::size_t n, unsigned seed) {
    std::vector<unsigned char> b(n);
    std::mt19937 gen(seed);
    for (auto& x : b) x = static_cast<unsigned char>(gen());
    return b;
}

struct BenchCase {
    const char* name;
    std::function<void()> ours, libyuv;
    std::size_t bytes = 0;  // for the copy line; 0: none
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
            if (c.bytes != 0)
                benchmark::RegisterBenchmark((std::string("copy/") + c.name).c_str(),
                                             [&c](benchmark::State& s) {
                                                 std::vector<unsigned char>& from = CopyBuffer(0, c.bytes);
                                                 std::vector<unsigned char>& to = CopyBuffer(1, c.bytes);
                                                 for (auto _ : s) {
                                                     std::memcpy(to.data(), from.data(), c.bytes);
                                                     benchmark::ClobberMemory();
                                                 }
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
        std::printf("\n%-16s %12s %12s %8s %10s %8s\n", caseHeading, "ours (us)", "libyuv (us)",
                    "ratio", "copy (us)", "vs copy");
        for (const BenchCase& c : cases) {
            const auto o = times_.find(std::string("Pix/") + c.name);
            const auto l = times_.find(std::string("libyuv/") + c.name);
            if (o == times_.end() || l == times_.end()) continue;
            const auto k = times_.find(std::string("copy/") + c.name);
            if (k == times_.end()) {
                std::printf("%-16s %12.1f %12.1f %8.2f\n", c.name, o->second, l->second,
                            o->second / l->second);
            } else {
                std::printf("%-16s %12.1f %12.1f %8.2f %10.1f %8.2f\n", c.name, o->second,
                            l->second, o->second / l->second, k->second, o->second / k->second);
            }
        }
    }

private:
    // Two buffers shared by every copy line, grown to the largest copy.
    static std::vector<unsigned char>& CopyBuffer(int which, std::size_t bytes) {
        static std::vector<unsigned char> buffers[2];
        if (buffers[which].size() < bytes) buffers[which].assign(bytes, static_cast<unsigned char>(which + 1));
        return buffers[which];
    }

    std::map<std::string, double> times_;
};

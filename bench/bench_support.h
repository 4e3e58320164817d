#pragma once

// What every benchmark program shares: the brief run and an exit status that tells.
//
// With LUMIDOR_BENCH_BRIEF set, every benchmark runs one repetition of one iteration: CI runs
// each program so, untimed, to see that it still works (bench/CMakeLists.txt registers the brief
// runs with ctest). RunBenchmarks ends the program with 1 when a benchmark stopped with an error,
// so neither CI nor tools/bench.sh takes a broken benchmark for a result.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace lumidor::bench {

inline bool Brief()
{
    const char *value = std::getenv("LUMIDOR_BENCH_BRIEF");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// The repetitions and iterations a benchmark asks for, or one of each in a brief run. They are
// read when the benchmarks register, before main.
inline int Repetitions(int n) { return Brief() ? 1 : n; }
inline int Iterations(int n) { return Brief() ? 1 : n; }

// Shows the runs as the command line asks (--benchmark_format) and notes the ones that stopped
// with an error. A run that failed is reported on its own whenever fewer than two repetitions
// succeeded (always in a brief run).
class TErrorNotingReporter : public benchmark::BenchmarkReporter
{
public:
    TErrorNotingReporter() : m_display(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context &context) override { return m_display->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.error_occurred) {
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
            }
        }
        m_display->ReportRuns(reports);
    }
    void Finalize() override { m_display->Finalize(); }

    const std::vector<std::string> &Failed() const { return m_failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
    std::vector<std::string> m_failed;
};

// Initialises the library with the command line, runs the benchmarks it names and returns the
// program's exit status: 1 when one stopped with an error, else 0.
inline int RunBenchmarks(int *argc, char **argv)
{
    benchmark::Initialize(argc, argv);
    TErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string &failure : reporter.Failed())
        std::cerr << "benchmark failed: " << failure << '\n';
    return reporter.Failed().empty() ? 0 : 1;
}

} // namespace lumidor::bench

#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <benchmark/benchmark.h>
#include <posixhandles/posix_handles.h>

namespace {

// Keeps the real and the processor times of every benchmark that ran.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> times, cpuTimes;

    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            times[name].push_back(run.GetAdjustedRealTime());
            cpuTimes[name].push_back(run.GetAdjustedCPUTime());
        }
    }

    static double median(std::vector<double>& t)
    {
        if (t.empty())
            return 0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

}  // namespace

int runBenchmarks(int argc, char** argv, const std::vector<BenchPair>& pairs)
{
    // Repetitions of ours and of the peer take turns, so that both meet the
    // same state of a shared machine.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    argc = int(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The goal is judged on real time; processor time beside it shows how
    // much of a ratio a loaded machine may have bent.
    printf("\n%-28s %-28s %8s %8s %6s\n", "ours", "peer", "ratio", "cpu", "goal");
    // The figures also go to the run's picture (scripts/bench-picture).
    const char* figuresPath = getenv("BENCH_FIGURES");
    StdioFile figures(figuresPath ? fopen(figuresPath, "a") : nullptr);
    for (const BenchPair& p : pairs) {
        double ours = RatioReporter::median(reporter.times[p.ours]);
        double peer = RatioReporter::median(reporter.times[p.peer]);
        double oursCpu = RatioReporter::median(reporter.cpuTimes[p.ours]);
        double peerCpu = RatioReporter::median(reporter.cpuTimes[p.peer]);
        if (ours <= 0 || peer <= 0 || oursCpu <= 0 || peerCpu <= 0)
            continue;
        double ratio = peer / ours, cpuRatio = peerCpu / oursCpu;
        if (p.goal > 0)
            printf("%-28s %-28s %7.3fx %7.3fx %5.2fx %s\n", p.ours.c_str(), p.peer.c_str(), ratio,
                   cpuRatio, p.goal, ratio >= p.goal ? "met" : "MISSED");
        else
            printf("%-28s %-28s %7.3fx %7.3fx %6s\n", p.ours.c_str(), p.peer.c_str(), ratio, cpuRatio, "-");
        if (figures)
            fprintf(figures.get(), "%s: speed / %s\t%.4f\t%s\t%g\n", p.ours.c_str(), p.peer.c_str(), ratio,
                    p.goal > 0 ? ">=" : "-", p.goal);
    }
    benchmark::Shutdown();
    return 0;
}

#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

namespace {

// Keeps the median real time of every benchmark that ran.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> times;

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
        }
    }

    double median(const std::string& name)
    {
        std::vector<double>& t = times[name];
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
    printf("\n%-28s %-28s %8s %6s\n", "ours", "peer", "ratio", "goal");
    for (const BenchPair& p : pairs) {
        double ours = reporter.median(p.ours), peer = reporter.median(p.peer);
        if (ours <= 0 || peer <= 0)
            continue;
        double ratio = peer / ours;
        if (p.goal > 0)
            printf("%-28s %-28s %7.3fx %5.2fx %s\n", p.ours.c_str(), p.peer.c_str(), ratio, p.goal,
                   ratio >= p.goal ? "met" : "MISSED");
        else
            printf("%-28s %-28s %7.3fx %6s\n", p.ours.c_str(), p.peer.c_str(), ratio, "-");
    }
    benchmark::Shutdown();
    return 0;
}

#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

// Runs the registered benchmarks and prints, after the usual table, one
// line per pair: our figure against its peer measured in the same run,
// as a ratio of throughputs (above 1 means we are faster).
#include <string>
#include <utility>
#include <vector>

struct BenchPair {
    std::string ours;   // benchmark name, without the "/..." suffix
    std::string peer;
    double goal;        // minimum ratio wanted; 0 for a figure without one
};

int runBenchmarks(int argc, char** argv, const std::vector<BenchPair>& pairs);

#endif

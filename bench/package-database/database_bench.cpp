// The installer's buffered reader, database loading and stale-file
// removal, each against a plain peer doing the same work in the same run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "bufferreader.h"
#include "context.h"
#include "database.h"
#include "report.h"
#include "upgrade.h"

namespace {

std::string scratchDirectory()
{
    static std::string path = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pkgdb-bench.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            abort();
        return std::string(buffer.data());
    }();
    return path;
}

void removeTree(const std::string& path)
{
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 32,
         FTW_DEPTH | FTW_PHYS);
}

void writeFile(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
        abort();
    close(fd);
}

// 64 MiB of package bytes (their values do not matter to the readers).
constexpr size_t packageSize = 64u << 20;
constexpr unsigned piece = 65536;

const std::string& packageBytes()
{
    static std::string bytes = [] {
        std::string b(packageSize, '\0');
        uint32_t x = 1;
        for (char& c : b) {
            x = x * 1103515245 + 12345;
            c = char(x >> 24);
        }
        return b;
    }();
    return bytes;
}

// The whole file through BufferReader: tail into memory, file cut, then
// every byte delivered. The file is consumed, so each run writes it anew.
void read_BufferReader(benchmark::State& state)
{
    std::string path = scratchDirectory() + "/package";
    std::vector<unsigned char> buffer(piece);
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, packageBytes());
        state.ResumeTiming();
        BufferReader reader(path.c_str(), BufferReader::wholeFile);
        for (size_t done = 0; done < packageSize; done += piece)
            reader.readData(buffer.data(), piece);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packageSize));
}

// Peer: the whole file read into memory in one piece, the least that any
// reader holding the package in memory pays.
void read_whole_file(benchmark::State& state)
{
    std::string path = scratchDirectory() + "/package";
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, packageBytes());
        state.ResumeTiming();
        FILE* file = fopen(path.c_str(), "rb");
        struct stat st;
        fstat(fileno(file), &st);
        std::unique_ptr<unsigned char[]> whole(new unsigned char[size_t(st.st_size)]);
        if (fread(whole.get(), size_t(st.st_size), 1, file) != 1)
            abort();
        benchmark::DoNotOptimize(whole.get());
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packageSize));
}

// For scale, not a peer: the same bytes through the library's stdio
// Reader, as without -b, with one 64 KiB buffer reused and nothing held.
void read_stdio_Reader(benchmark::State& state)
{
    std::string path = scratchDirectory() + "/package";
    std::vector<unsigned char> buffer(piece);
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, packageBytes());
        state.ResumeTiming();
        FILE* file = fopen(path.c_str(), "rb");
        Reader reader(file, 0xBAD0F11E);
        for (size_t done = 0; done < packageSize; done += piece)
            reader.readData(buffer.data(), piece);
        benchmark::DoNotOptimize(buffer.data());
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packageSize));
}

// A running system's database: 50 packages of 2,000 names each.
constexpr int packages = 50;
constexpr int namesPerPackage = 2000;

const std::string& database()
{
    static std::string path = [] {
        std::string db = scratchDirectory() + "/pdb";
        mkdir(db.c_str(), 0700);
        for (int p = 0; p < packages; p++) {
            std::string meta = db + "/package" + std::to_string(p);
            mkdir(meta.c_str(), 0770);
            std::string files;
            for (int n = 0; n < namesPerPackage; n++)
                files += "usr/lib/package" + std::to_string(p) + "/module" + std::to_string(n) + ".so\n";
            writeFile(meta + "/files", files);
        }
        return db;
    }();
    return path;
}

void load_loadInstalledFiles(benchmark::State& state)
{
    const std::string& db = database();
    for (auto _ : state) {
        StringSet names;
        loadInstalledFiles(names, db.c_str());
        if (names.size() != packages * namesPerPackage)
            abort();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * packages * namesPerPackage);
}

// Peer: the same files read line by line into the standard hash set.
void load_getline_unordered_set(benchmark::State& state)
{
    const std::string& db = database();
    for (auto _ : state) {
        std::unordered_set<std::string> names;
        for (int p = 0; p < packages; p++) {
            FILE* file = fopen((db + "/package" + std::to_string(p) + "/files").c_str(), "r");
            char* line = nullptr;
            size_t capacity = 0;
            ssize_t length;
            while ((length = getline(&line, &capacity, file)) > 0) {
                if (length > 1)
                    line[length - 1] = '\0';
                names.emplace(line);
            }
            free(line);
            fclose(file);
        }
        if (names.size() != packages * namesPerPackage)
            abort();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * packages * namesPerPackage);
}

// A stale tree: 100 directories of 100 files.
constexpr int staleDirectories = 100;
constexpr int staleFiles = 100;

// Makes the tree under root, or with names, only lists its names.
void staleTree(const std::string& root, StringSet* names = nullptr)
{
    if (!names)
        mkdir(root.c_str(), 0755);
    for (int d = 0; d < staleDirectories; d++) {
        std::string dir = "dir" + std::to_string(d);
        if (names)
            names->insert(dir);
        else
            mkdir((root + "/" + dir).c_str(), 0755);
        for (int f = 0; f < staleFiles; f++) {
            std::string name = dir + "/file" + std::to_string(f);
            if (names)
                names->insert(name);
            else
                writeFile(root + "/" + name, "x");
        }
    }
}

void remove_removeStaleFiles(benchmark::State& state)
{
    std::string root = scratchDirectory() + "/stale";
    for (auto _ : state) {
        state.PauseTiming();
        staleTree(root);
        InstallContext context(root.c_str());
        staleTree(root, &context.oldFiles);
        state.ResumeTiming();
        removeStaleFiles(context, context.root, root.c_str(), scratchDirectory().c_str());
        state.PauseTiming();
        removeTree(root);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * staleDirectories * (staleFiles + 1));
}

// Peer: a depth-first removal of the same tree by path.
void remove_nftw(benchmark::State& state)
{
    std::string root = scratchDirectory() + "/stale";
    for (auto _ : state) {
        state.PauseTiming();
        staleTree(root);
        state.ResumeTiming();
        removeTree(root);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * staleDirectories * (staleFiles + 1));
}

BENCHMARK(read_BufferReader)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(read_whole_file)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(read_stdio_Reader)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(load_loadInstalledFiles)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(load_getline_unordered_set)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(remove_removeStaleFiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);
BENCHMARK(remove_nftw)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    int status = runBenchmarks(argc, argv,
                               // Ours copies every byte once more, out to the caller.
                               {{"read_BufferReader", "read_whole_file", 0},
                                {"load_loadInstalledFiles", "load_getline_unordered_set", 0},
                                // Each name resolved inside the root: two lookups more than by path.
                                {"remove_removeStaleFiles", "remove_nftw", 0}});
    removeTree(scratchDirectory());
    return status;
}

#pragma once

// What the transfer benchmarks share: failing loudly, wall and CPU time,
// reference programs timed as their own processes, test files.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::bench {

using Clock = std::chrono::steady_clock;

struct Cost
{
    double wall{0};
    double cpu{0};  // user + system seconds of the process that moved the data
};

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

inline double CpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// This process's CPU time so far.
inline double CpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A reference program such as curl (the first argument names it) as its
// own process, timed with its own CPU use (and that of the children it
// waited for); a failing run ends the benchmark.
// `output`: a file that takes its standard output instead of ours
// ("/dev/null" to drop it).
inline Cost TimeProgram(const std::vector<std::string>& args, const std::string& output = std::string())
{
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!output.empty()) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                _exit(126);
            }
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(args.front() + " failed");
    }
    return {Seconds(start), CpuSeconds(usage)};
}

// A new directory of `entries` empty files, named so that their order on
// disk tells nothing.
inline void MakeDirectoryOfEmptyFiles(const std::string& dir, int entries)
{
    if (mkdir(dir.c_str(), 0755) != 0) {
        Fail("cannot create " + dir);
    }
    char name[64];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(name, sizeof name, "/file-%07d-%08x.txt", i, unsigned(i) * 2654435761u);
        const int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            Fail("cannot create a file in " + dir);
        }
        close(fd);
    }
}

// A file of `size` pseudo-random bytes (the same bytes on every run).
inline void MakeFile(const std::string& path, uint64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(std::min<uint64_t>(size / sizeof(uint64_t) + 1, 1 << 17));
    for (uint64_t done = 0; done < size;) {
        for (auto& v : block) {
            v = rng();
        }
        const uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        done += n;
    }
}

// Compared in this process: thousands of small files would otherwise cost
// a program start each.
inline bool SameFiles(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) {
        return false;
    }
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        first.read(x.data(), std::streamsize(x.size()));
        second.read(y.data(), std::streamsize(y.size()));
        const std::streamsize n = first.gcount();
        if (n != second.gcount() || !std::equal(x.begin(), x.begin() + n, y.begin())) {
            return false;
        }
        if (n == 0) {
            return true;
        }
    }
}

// The best wall time of `runs` calls of `f`; `prepare` runs before each,
// untimed.
template <typename Prepare, typename F>
double BestOf(int runs, Prepare prepare, F f)
{
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const auto start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

template <typename Prepare, typename F>
double BestOfFive(Prepare prepare, F f)
{
    return BestOf(5, prepare, f);
}

template <typename F>
double BestOfThree(F f)
{
    return BestOf(3, [] {}, f);
}

// The middle value of several runs (of two middle ones, their mean).
inline double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace ks::bench

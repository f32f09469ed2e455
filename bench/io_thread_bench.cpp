// File data through the I/O thread's ring against `cp` of the same file in
// the same run. Three ways, each as the transfer code drives the ring:
//   copy      disk -> upload ring -> download ring -> disk (the buffers are
//             copied across, as a socket would receive them)
//   to_sink   disk -> upload ring -> discarded
//   from_src  a source in memory -> download ring -> disk
// Each iteration runs `cp` first and the ring second, both starting with no
// dirty pages (syncfs between them, outside the timing); the counters give
// the mean `cp` time and ratio = ring time / cp time (below 1.1 is the goal).
//
// Two cache states: warm (the source in the page cache, the target left
// dirty in it: a memory-bound race that `cp` runs with one in-kernel
// copy_file_range, the ring with read, memcpy and write), and cold (the
// source's pages evicted first, and the target flushed to the disk inside
// the timing: the disk-bound case the ring is there for).
//
// The file is 2 GiB (KS_BENCH_IO_MIB overrides, in MiB) in a folder made under
// KS_BENCH_DIR or TMPDIR or /tmp; everything is deleted at the end.

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/io_thread.h"
#include "engine/local_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBuf = CIOThread::BUFFERSIZE;

int64_t FileSize()
{
    const char* mib = std::getenv("KS_BENCH_IO_MIB");
    return (mib ? std::atoll(mib) : 2048) * 1024 * 1024;
}

// The folder, the source file and the target name, made once.
struct Files
{
    Files()
    {
        const char* base = std::getenv("KS_BENCH_DIR");
        if (!base) {
            base = std::getenv("TMPDIR");
        }
        std::string pattern = std::string(base ? base : "/tmp") + "/ks-io-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot create " + pattern);
        }
        dir = pattern;
        source = dir + "/source";
        target = dir + "/target";

        std::unique_ptr<char[]> block(new char[1 << 20]);
        for (int i = 0; i < (1 << 20); ++i) {
            block[i] = static_cast<char>(i * 7 + i / 4096);
        }
        CLocalFile file;
        if (!file.Open(wxString::FromUTF8(source), CLocalFile::write, CLocalFile::empty)) {
            throw std::runtime_error("cannot create " + source);
        }
        for (int64_t left = FileSize(); left > 0; left -= 1 << 20) {
            file.Write(block.get(), std::min<int64_t>(left, 1 << 20));
        }
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string dir, source, target;
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// Writes dirty pages out, so every timed run starts from the same state.
void Settle()
{
    int fd = open(TheFiles().dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncfs(fd);
    close(fd);
}

void Evict(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void Flush(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    fdatasync(fd);
    close(fd);
}

// Before a timed run: no dirty pages anywhere, and in the cold state no page
// of the source in the cache.
void Prepare(bool cold)
{
    unlink(TheFiles().target.c_str());
    Settle();
    if (cold) {
        Evict(TheFiles().source);
    }
}

void RemoveTarget()
{
    unlink(TheFiles().target.c_str());
    Settle();
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimeCp(const std::string& to, bool cold)
{
    const char* argv[] = {"cp", TheFiles().source.c_str(), to.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        throw std::runtime_error("cannot run cp");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (cold && to != "/dev/null") {
        Flush(to);
    }
    const double s = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("cp failed");
    }
    return s;
}

// The data connection's side: takes buffers, waits for the thread's event
// on io_wait.
class Waiter final : public CEventHandler
{
public:
    explicit Waiter(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~Waiter() override { RemoveHandler(); }

    void operator()(const CEventBase&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
        cond_.notify_all();
    }

    template<typename F>
    int Get(F get)
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            const int seen = events_;
            lock.unlock();
            const int r = get();
            if (r != io_wait) {
                return r;
            }
            lock.lock();
            cond_.wait(lock, [&] { return events_ != seen; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    int events_{0};
};

std::unique_ptr<CIOThread> StartRing(CEventLoop& loop, Waiter& waiter, const std::string& path, bool read)
{
    auto file = std::make_unique<CLocalFile>();
    if (!file->Open(wxString::FromUTF8(path), read ? CLocalFile::read : CLocalFile::write, CLocalFile::empty)) {
        throw std::runtime_error("cannot open " + path);
    }
    auto ring = std::make_unique<CIOThread>();
    if (!ring->Create(std::move(file), read)) {
        throw std::runtime_error("cannot start the I/O thread");
    }
    ring->SetEventHandler(&waiter);
    return ring;
}

enum Mode
{
    copy,
    to_sink,
    from_src
};

double TimeRing(Mode mode, bool cold)
{
    CEventLoop loop;
    Waiter upWaiter(loop);
    Waiter downWaiter(loop);
    const auto start = Clock::now();

    std::unique_ptr<CIOThread> up;
    std::unique_ptr<CIOThread> down;
    if (mode != from_src) {
        up = StartRing(loop, upWaiter, TheFiles().source, true);
    }
    if (mode != to_sink) {
        down = StartRing(loop, downWaiter, TheFiles().target, false);
    }

    char* out = nullptr;
    int used = kBuf;  // room left in `out`: none yet
    auto put = [&](const char* data, int n) {
        while (n > 0) {
            if (used == kBuf) {
                if (downWaiter.Get([&] { return down->GetNextWriteBuffer(&out); }) != io_ok) {
                    throw std::runtime_error("write failed");
                }
                used = 0;
            }
            const int chunk = std::min(n, kBuf - used);
            std::memcpy(out + used, data, static_cast<size_t>(chunk));
            used += chunk;
            data += chunk;
            n -= chunk;
        }
    };

    if (mode == from_src) {
        std::unique_ptr<char[]> source(new char[kBuf]);
        std::memset(source.get(), 'x', kBuf);
        for (int64_t left = FileSize(); left > 0; left -= kBuf) {
            put(source.get(), static_cast<int>(std::min<int64_t>(left, kBuf)));
        }
    }
    else {
        int64_t total = 0;
        for (;;) {
            char* in = nullptr;
            const int n = upWaiter.Get([&] { return up->GetNextReadBuffer(&in); });
            if (n < 0) {
                throw std::runtime_error("read failed");
            }
            if (n == 0) {
                break;
            }
            total += n;
            if (mode == copy) {
                put(in, n);
            }
            else {
                benchmark::DoNotOptimize(in[0]);
            }
        }
        if (total != FileSize()) {
            throw std::runtime_error("short read");
        }
    }

    if (down && !down->Finalize(used == kBuf && !out ? 0 : used)) {
        throw std::runtime_error("final write failed");
    }
    if (up) {
        up->Destroy();
        up->SetEventHandler(nullptr);
    }
    if (down) {
        down->SetEventHandler(nullptr);
    }
    up.reset();
    down.reset();  // closes the target
    if (cold && mode != to_sink) {
        Flush(TheFiles().target);
    }
    return Seconds(start);
}

void BM_IOThreadVsCp(benchmark::State& state)
{
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool cold = state.range(1) != 0;
    // `cp` does what each way does: the whole copy, or the reading or
    // writing half of one (to /dev/null, and the same copy for from_src,
    // whose write half is the copy's cost in the kernel).
    std::string cpTarget;
    try {
        cpTarget = mode == to_sink ? "/dev/null" : TheFiles().target;
    }
    catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double cpTotal = 0;
    double ringTotal = 0;
    for (auto _ : state) {
        try {
            Prepare(cold);
            cpTotal += TimeCp(cpTarget, cold);
            Prepare(cold);
            const double ring = TimeRing(mode, cold);
            ringTotal += ring;
            state.SetIterationTime(ring);
        }
        catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    RemoveTarget();
    if (state.error_occurred()) {
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cp_s"] = cpTotal / n;
    state.counters["ring_s"] = ringTotal / n;
    state.counters["ratio"] = ringTotal / cpTotal;
    state.counters["ring_MiB/s"] = static_cast<double>(FileSize()) / (1 << 20) / (ringTotal / n);
    state.SetLabel(std::string(mode == copy ? "copy" : mode == to_sink ? "to_sink" : "from_src") +
                   (cold ? " cold" : " warm"));
}

BENCHMARK(BM_IOThreadVsCp)
    ->ArgsProduct({{copy, to_sink, from_src}, {0, 1}})
    ->ArgNames({"mode", "cold"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

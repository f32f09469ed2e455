// File data through the I/O thread's ring against `cp` of the same file in
// the same run. Three ways, each driven as the data connection drives the
// ring: on the event loop's thread, taking buffers until io_wait and going
// on at the ring's event:
//   copy      disk -> upload ring -> download ring -> disk (the buffers are
//             copied across, as a socket would receive them)
//   to_sink   disk -> upload ring -> discarded
//   from_src  a source in memory -> download ring -> disk
// Each iteration runs `cp` and the ring, taking turns at going first, both
// starting with no dirty pages (syncfs between them, outside the timing),
// after one untimed round of each; the counters give the mean `cp` time and
// ratio = ring time / cp time (below 1.1 is the goal).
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
#include "engine/local/io_thread.h"
#include "engine/local/local_file.h"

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

enum Mode
{
    copy,
    to_sink,
    from_src
};

// Plays the data connection: runs on the event loop's thread, takes buffers
// until the ring says io_wait, and goes on when the ring's event comes.
class Pump final : public CEventHandler
{
public:
    Pump(CEventLoop& loop, Mode mode)
        : CEventHandler(loop)
        , mode_(mode)
        , source_(new char[kBuf])
    {
        std::memset(source_.get(), 'x', kBuf);
        left_ = FileSize();
    }
    ~Pump() override { RemoveHandler(); }

    // Starts the rings, runs the transfer to its end; throws on failure.
    void Run()
    {
        if (mode_ != from_src) {
            up_ = StartRing(TheFiles().source, true);
        }
        if (mode_ != to_sink) {
            down_ = StartRing(TheFiles().target, false);
        }
        event_loop_.SendEvent(this, new CIOThreadEvent());
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return done_; });
        if (up_) {
            up_->Destroy();
            up_->SetEventHandler(nullptr);
        }
        if (down_) {
            down_->SetEventHandler(nullptr);
        }
        up_.reset();
        down_.reset();  // closes the target
        if (!error_.empty()) {
            throw std::runtime_error(error_);
        }
    }

    void operator()(const CEventBase&) override
    {
        if (!done_) {
            Step();
        }
    }

private:
    std::unique_ptr<CIOThread> StartRing(const std::string& path, bool read)
    {
        auto file = std::make_unique<CLocalFile>();
        if (!file->Open(wxString::FromUTF8(path), read ? CLocalFile::read : CLocalFile::write, CLocalFile::empty)) {
            throw std::runtime_error("cannot open " + path);
        }
        auto ring = std::make_unique<CIOThread>();
        if (!ring->Create(std::move(file), read)) {
            throw std::runtime_error("cannot start the I/O thread");
        }
        ring->SetEventHandler(this);
        return ring;
    }

    void Step()
    {
        for (;;) {
            if (inLeft_ == 0) {
                if (mode_ == from_src) {
                    if (left_ == 0) {
                        return Finish();
                    }
                    in_ = source_.get();
                    inLeft_ = static_cast<int>(std::min<int64_t>(left_, kBuf));
                    left_ -= inLeft_;
                }
                else {
                    const int r = up_->GetNextReadBuffer(&in_);
                    if (r == io_wait) {
                        return;
                    }
                    if (r < 0) {
                        return Finish("read failed");
                    }
                    if (r == 0) {
                        return Finish(left_ == 0 ? "" : "short read");
                    }
                    inLeft_ = r;
                    left_ -= r;
                    if (mode_ == to_sink) {
                        benchmark::DoNotOptimize(in_[0]);
                        inLeft_ = 0;
                        continue;
                    }
                }
            }
            if (used_ == kBuf) {
                const int r = down_->GetNextWriteBuffer(&out_);
                if (r == io_wait) {
                    return;
                }
                if (r != io_ok) {
                    return Finish("write failed");
                }
                used_ = 0;
            }
            const int n = std::min(inLeft_, kBuf - used_);
            std::memcpy(out_ + used_, in_, static_cast<size_t>(n));
            used_ += n;
            in_ += n;
            inLeft_ -= n;
        }
    }

    void Finish(const char* error = "")
    {
        std::string e = error;
        // The last, partly filled buffer; none when no buffer was taken.
        if (e.empty() && down_ && !down_->Finalize(out_ ? used_ : 0)) {
            e = "final write failed";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = e;
        done_ = true;
        cond_.notify_all();
    }

    const Mode mode_;
    std::unique_ptr<char[]> source_;
    std::unique_ptr<CIOThread> up_;
    std::unique_ptr<CIOThread> down_;
    int64_t left_;
    char* in_{};
    int inLeft_{0};
    char* out_{};
    int used_{kBuf};  // no room until a buffer is taken
    std::mutex mutex_;
    std::condition_variable cond_;
    bool done_{false};
    std::string error_;
};

double TimeRing(Mode mode, bool cold)
{
    CEventLoop loop;
    Pump pump(loop, mode);
    const auto start = Clock::now();
    pump.Run();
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
    try {
        // Untimed: the first large write after a pause is often much slower
        // than the ones that follow, whoever makes it.
        Prepare(cold);
        TimeCp(cpTarget, cold);
        Prepare(cold);
        TimeRing(mode, cold);
    }
    catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    bool cpFirst = true;
    for (auto _ : state) {
        try {
            double ring = 0;
            // Turn about, so neither side always follows the other.
            for (bool cpTurn : {cpFirst, !cpFirst}) {
                Prepare(cold);
                if (cpTurn) {
                    cpTotal += TimeCp(cpTarget, cold);
                }
                else {
                    ring = TimeRing(mode, cold);
                }
            }
            cpFirst = !cpFirst;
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

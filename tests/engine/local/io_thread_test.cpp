/*
 * Tests CIOThread, which moves file data between a local file and a data connection through a ring
 * of BUFFERSIZE-sized buffers. Uploads take filled buffers with GetNextReadBuffer. Downloads take
 * empty ones with GetNextWriteBuffer and end with Finalize, passing the byte count of the last
 * buffer. When no buffer is ready, the calls return io_wait and the thread later posts a
 * CIOThreadEvent; DataConnection turns that event into a condition-variable wake-up. FaultyFile
 * injects EIO and ENOSPC after a byte budget, and the ASCII tests pass false as Create's third
 * argument to check CR LF conversion across buffer boundaries.
 */
#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/local/io_thread.h"
#include "engine/local/local_file.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

namespace {

constexpr int kBuf = CIOThread::BUFFERSIZE;

// Fills the string four bytes at a time from a seeded generator, so equal seeds give equal data.
// The final word is cut to what remains: a size of 6 takes one whole word and 2 bytes of the next.
std::string Pattern(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t v = gen();
        std::memcpy(&data[i], &v, std::min<size_t>(4, size - i));
    }
    return data;
}

void WriteFile(const std::string& path, const std::string& data)
{
    // trunc drops any earlier content, so the file holds exactly data.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const std::string& path)
{
    // Opening at the end makes tellg the file size; the stream then seeks back to 0 to read it
    // all.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string data(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0).read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// A file whose reads or writes fail once a number of bytes went through, the
// way a failing disk or a full one does.
class FaultyFile final : public CLocalFile
{
public:
    // Each limit is the number of bytes that pass before reads or writes start to fail.
    FaultyFile(int64_t read_limit, int64_t write_limit)
        : read_left_(read_limit)
        , write_left_(write_limit)
    {
    }

    int64_t Read(void* buffer, int64_t size) override
    {
        // Once the budget is used up, every read fails with EIO, which the thread then reports as
        // strerror(EIO).
        if (read_left_ <= 0) {
            errno = EIO;
            return -1;
        }
        // The read is clamped to the budget, so the last good read ends exactly at the limit.
        int64_t n = CLocalFile::Read(buffer, std::min(size, read_left_));
        // A failed underlying read returns -1, which must not raise the budget again.
        read_left_ -= std::max<int64_t>(n, 0);
        return n;
    }

    bool Write(const void* buffer, int64_t size) override
    {
        // A write past the budget stores the bytes that still fit before failing, so the file ends
        // up exactly write_limit bytes long.
        if (size > write_left_) {
            CLocalFile::Write(buffer, write_left_);  // what fits lands on disk
            write_left_ = 0;
            errno = ENOSPC;
            return false;
        }
        write_left_ -= size;
        return CLocalFile::Write(buffer, size);
    }

private:
    int64_t read_left_;
    int64_t write_left_;
};

// A budget that the multi-megabyte files used here never exhaust.
constexpr int64_t kNoLimit = INT64_MAX;

// Plays the data connection: takes buffers, and waits for the thread's event
// whenever it gets io_wait.
class DataConnection final : public CEventHandler
{
public:
    // Registers itself as the thread's handler, so io_wait results lead to events reaching
    // operator().
    explicit DataConnection(CEventLoop& loop, CIOThread& io)
        : CEventHandler(loop)
        , io_(io)
    {
        io_.SetEventHandler(this);
    }
    ~DataConnection() override
    {
        // Detaches from the thread before the handler is removed from the loop.
        io_.SetEventHandler(nullptr);
        RemoveHandler();
    }

    // Counts only I/O-thread events under the mutex and wakes any waiter; other events are
    // ignored.
    void operator()(const CEventBase& ev) override
    {
        if (ev.derived_type() == CIOThreadEvent::type()) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++events_;
            cond_.notify_all();
        }
    }

    // Uploads: every byte the ring hands out, and the final result (0 at the
    // end of the file, or io_error).
    int ReadAll(std::string& out)
    {
        // A result of 0 or below ends the loop: 0 is the end of the file and a negative value is
        // an error. io_wait never gets here, because WithWaits absorbs it.
        for (;;) {
            char* buffer = nullptr;
            int r = WithWaits([&] { return io_.GetNextReadBuffer(&buffer); });
            if (r <= 0) {
                return r;
            }
            out.append(buffer, static_cast<size_t>(r));
        }
    }

    // Downloads: fills buffers with `data`; io_ok, or io_error once the ring
    // refuses a buffer. `last` receives the bytes in the current buffer.
    int WriteAll(const std::string& data, int& last)
    {
        // last starts at kBuf, so the first pass fetches a buffer. For kBuf + 1 bytes, the first
        // buffer fills completely and a second takes 1 byte, which leaves last at 1 for Finalize.
        char* buffer = nullptr;
        last = kBuf;
        for (size_t pos = 0; pos < data.size();) {
            if (last == kBuf) {
                int r = WithWaits([&] { return io_.GetNextWriteBuffer(&buffer); });
                if (r != io_ok) {
                    return r;
                }
                last = 0;
            }
            // Copies as much as still fits into the current buffer.
            size_t n = std::min(data.size() - pos, static_cast<size_t>(kBuf - last));
            std::memcpy(buffer + last, data.data() + pos, n);
            last += static_cast<int>(n);
            pos += n;
        }
        // No buffer was fetched for empty data, so last must be 0 rather than kBuf.
        if (data.empty()) {
            last = 0;
        }
        return io_ok;
    }

private:
    // The event count is read before each call, so an event that arrives between an io_wait result
    // and the wait still ends the wait, because the predicate compares against that earlier count.
    template<typename F>
    int WithWaits(F get)
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            const int seen = events_;
            lock.unlock();
            int r = get();
            if (r != io_wait) {
                return r;
            }
            lock.lock();
            // A hang guard only: a missing wake-up would otherwise stall the run.
            if (!cond_.wait_for(lock, std::chrono::seconds(20), [&] { return events_ != seen; })) {
                ADD_FAILURE() << "the I/O thread never woke the data connection";
                return io_error;
            }
        }
    }

    CIOThread& io_;
    std::mutex mutex_;
    std::condition_variable cond_;
    // Bumped once per I/O-thread event; waiters compare it with the value they saw.
    int events_{0};
};

class IOThreadTest : public testing::Test
{
protected:
    // Takes ownership and returns the file even when Open fails, so a test can hand an unopened
    // file on.
    std::unique_ptr<CLocalFile> OpenFile(std::unique_ptr<CLocalFile> file, const std::string& path,
                                         CLocalFile::mode mode, CLocalFile::creation c = CLocalFile::existing)
    {
        EXPECT_TRUE(file->Open(wxString::FromUTF8(path), mode, c)) << path << ": " << std::strerror(errno);
        return file;
    }

    // A fresh temporary folder per test; loop_ delivers the thread's events to DataConnection.
    std::string dir_ = ks::test::MakeTempDir("io");
    CEventLoop loop_;
};

// Sizes around the buffer and ring boundaries, and a multi-megabyte file.
const size_t kSizes[] = {0, 1, kBuf - 1, kBuf, kBuf + 1, 5 * kBuf, 6 * kBuf + 7, 9 * 1024 * 1024 + 12345};

TEST_F(IOThreadTest, UploadDeliversTheFileByteExact)
{
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::string path = dir_ + "/up";
        // Seeding by size gives each size different data.
        const std::string data = Pattern(size, static_cast<unsigned>(size));
        WriteFile(path, data);

        CIOThread io;
        // true selects reading, so the thread fills buffers from the file.
        ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::read), true));
        DataConnection conn(loop_, io);
        std::string got;
        EXPECT_EQ(conn.ReadAll(got), 0);
        EXPECT_TRUE(got == data) << "got " << got.size() << " bytes";
        // The end stays the end.
        char* buffer = nullptr;
        // After the end has been reported, a further request still returns 0.
        EXPECT_EQ(io.GetNextReadBuffer(&buffer), 0);
        io.Destroy();
    }
}

TEST_F(IOThreadTest, DownloadWritesTheDataByteExact)
{
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        const std::string path = dir_ + "/down";
        const std::string data = Pattern(size, static_cast<unsigned>(size) + 1);
        // A longer file stands there already: it must end where the data do.
        WriteFile(path, Pattern(size + 3 * kBuf + 5, 99));

        {
            // Scoped so the thread and the connection are gone before the file is read back.
            CIOThread io;
            ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::write), false));
            DataConnection conn(loop_, io);
            int last = 0;
            ASSERT_EQ(conn.WriteAll(data, last), io_ok);
            EXPECT_TRUE(io.Finalize(last));
            EXPECT_TRUE(io.Finalize(last)) << "a second call repeats the result and writes nothing";
        }
        std::string written = ReadFile(path);
        EXPECT_TRUE(written == data) << "wrote " << written.size() << " bytes";
    }
}

TEST_F(IOThreadTest, ResumedDownloadAppendsAndCutsAtTheWrittenEnd)
{
    // 3 * kBuf old bytes, resumed at kBuf + 10 with kBuf + 100 new ones. The result is kBuf + 10
    // old bytes followed by the new ones, so the old tail past 2 * kBuf + 110 must be cut.
    const std::string path = dir_ + "/resume";
    const std::string old = Pattern(3 * kBuf, 1);
    WriteFile(path, old);
    const std::string rest = Pattern(kBuf + 100, 2);

    {
        auto file = OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::write);
        // Resume from within the file: everything after the resume point
        // is replaced.
        ASSERT_EQ(file->Seek(kBuf + 10, CLocalFile::begin), kBuf + 10);
        CIOThread io;
        ASSERT_TRUE(io.Create(std::move(file), false));
        DataConnection conn(loop_, io);
        int last = 0;
        ASSERT_EQ(conn.WriteAll(rest, last), io_ok);
        EXPECT_TRUE(io.Finalize(last));
    }
    EXPECT_TRUE(ReadFile(path) == old.substr(0, kBuf + 10) + rest);
}

TEST_F(IOThreadTest, ReadErrorComesAfterTheBuffersReadBeforeIt)
{
    const std::string path = dir_ + "/up";
    const std::string data = Pattern(6 * 1024 * 1024, 3);
    WriteFile(path, data);
    // Just over 3 MiB of a 6 MiB file reads fine. The bytes before the error, not a whole-buffer
    // count, must all arrive ahead of io_error.
    const int64_t fail_at = 3 * 1024 * 1024 + 777;

    CIOThread io;
    ASSERT_TRUE(io.Create(OpenFile(std::make_unique<FaultyFile>(fail_at, kNoLimit), path, CLocalFile::read), true));
    DataConnection conn(loop_, io);
    std::string got;
    EXPECT_EQ(conn.ReadAll(got), io_error);
    EXPECT_TRUE(got == data.substr(0, static_cast<size_t>(fail_at))) << "got " << got.size() << " bytes";
    EXPECT_EQ(io.GetError(), wxString::FromUTF8(std::strerror(EIO)));
    io.Destroy();
}

TEST_F(IOThreadTest, WriteErrorIsReportedAndNothingBeyondItIsClaimed)
{
    const std::string data = Pattern(6 * 1024 * 1024, 4);
    struct Case
    {
        const char* name;
        // The budget handed to FaultyFile's write limit.
        int64_t fail_at;      // bytes the disk takes
        size_t sent;          // bytes the data connection delivers
    };
    // In the first case the disk fills mid-transfer. In the second, the full buffers fit exactly
    // and only the 100-byte tail, written by Finalize, fails.
    const Case cases[] = {
        {"disk fills while the ring is busy", 2 * 1024 * 1024 + 5, data.size()},
        {"disk fills at the last partial buffer", 4 * kBuf, 4 * kBuf + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/down";
        CIOThread io;
        ASSERT_TRUE(io.Create(OpenFile(std::make_unique<FaultyFile>(kNoLimit, c.fail_at), path,
                                       CLocalFile::write, CLocalFile::empty),
                              false));
        DataConnection conn(loop_, io);
        int last = 0;
        int r = conn.WriteAll(data.substr(0, c.sent), last);
        // Either a later buffer is refused, or the final flush fails.
        if (r == io_ok) {
            EXPECT_FALSE(io.Finalize(last));
        }
        else {
            EXPECT_EQ(r, io_error);
            EXPECT_FALSE(io.Finalize(last));
        }
        EXPECT_EQ(io.GetError(), wxString::FromUTF8(std::strerror(ENOSPC)));
        io.Destroy();
        // What reached the disk is a true prefix of the data.
        std::string written = ReadFile(path);
        // Because FaultyFile stores the bytes that fit, the file is exactly fail_at bytes long.
        EXPECT_EQ(written.size(), static_cast<size_t>(c.fail_at));
        EXPECT_TRUE(written == data.substr(0, written.size()));
    }
}

TEST_F(IOThreadTest, DestroyEndsAThreadWaitingForAFreeBuffer)
{
    // An upload leaves the thread blocked on a full ring; a download leaves it blocked on an empty
    // one. Destroy must end both.
    for (bool read : {true, false}) {
        SCOPED_TRACE(read ? "upload, ring full" : "download, ring empty");
        const std::string path = dir_ + "/big";
        WriteFile(path, Pattern(2 * 1024 * 1024, 5));
        CIOThread io;
        ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, read ? CLocalFile::read : CLocalFile::write),
                              read));
        if (read) {
            // Let the thread fill the ring and sleep.
            DataConnection conn(loop_, io);
            // One request with a handler attached lets the thread start filling the ring.
            char* buffer = nullptr;
            (void)io.GetNextReadBuffer(&buffer);
        }
        io.Destroy();  // returns: the test would hang otherwise
    }
}

TEST_F(IOThreadTest, AbandonedDownloadIsNotReportedAsComplete)
{
    // The data connection left (no handler) while it waited for a buffer:
    // the thread stops, and the transfer must not look finished.
    const std::string path = dir_ + "/down";
    // No DataConnection is attached, so no handler ever answers io_wait.
    CIOThread io;
    ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::write), false));
    char* buffer = nullptr;
    int r = io_ok;
    // Takes write buffers without filling them until the ring runs out; 50 is only a bound on the
    // loop.
    for (int i = 0; i < 50 && r == io_ok; ++i) {
        r = io.GetNextWriteBuffer(&buffer);
    }
    ASSERT_EQ(r, io_wait);  // the ring is full
    io.Destroy();
    // An abandoned transfer must not look complete, whatever byte count is passed.
    EXPECT_FALSE(io.Finalize(100));
}

// ASCII mode: the wire's CR LF against the local file's LF, with line ends
// on and across the buffer boundaries.
std::string WireText(size_t size, unsigned seed)
{
    // About one byte in sixteen becomes LF, one in sixteen CR, and the rest letters from 'c' to
    // 'p'.
    std::mt19937 gen(seed);
    std::string text(size, 'x');
    for (char& c : text) {
        const unsigned r = gen() % 16;
        c = r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>('a' + r);
    }
    return text;
}

// Puts a CR before every LF and keeps existing CRs, so "a\r\n" becomes "a\r\r\n".
std::string ToWire(const std::string& text)
{
    std::string wire;
    for (char c : text) {
        if (c == '\n') {
            wire += '\r';
        }
        wire += c;
    }
    return wire;
}

// Drops a CR only when an LF follows it directly, so "\r\r\n" becomes "\r\n" and a trailing CR
// stays.
std::string FromWire(const std::string& wire)
{
    std::string text;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] != '\r' || i + 1 == wire.size() || wire[i + 1] != '\n') {
            text += wire[i];
        }
    }
    return text;
}

TEST_F(IOThreadTest, AsciiUploadSendsCrLfLineEnds)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"mixed text over many buffers", WireText(3 * 1024 * 1024 + 17, 11)},
        // Every byte doubles: half a buffer read fills a whole one.
        {"only line ends", std::string(3 * kBuf + 5, '\n')},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/text";
        WriteFile(path, c.text);
        CIOThread io;
        // true selects reading; the third argument false turns on line-end conversion.
        ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::read), true, false));
        DataConnection conn(loop_, io);
        std::string got;
        EXPECT_EQ(conn.ReadAll(got), 0);
        EXPECT_TRUE(got == ToWire(c.text)) << "got " << got.size() << " bytes";
        io.Destroy();
    }
}

TEST_F(IOThreadTest, AsciiDownloadWritesLfLineEnds)
{
    // Random text with CR and LF placed around the first three buffer boundaries.
    std::string boundaries = WireText(4 * kBuf, 12);
    boundaries[kBuf - 1] = '\r';  // a line end split by the buffers
    boundaries[kBuf] = '\n';
    boundaries[2 * kBuf - 1] = '\r';  // a bare CR at a buffer's end
    boundaries[2 * kBuf] = 'y';
    boundaries[3 * kBuf - 1] = '\r';  // a CR LF right on the boundary's other side
    boundaries[3 * kBuf] = '\r';
    boundaries[3 * kBuf + 1] = '\n';
    const struct
    {
        const char* name;
        std::string wire;
    } cases[] = {
        {"text over many buffers", ToWire(WireText(3 * 1024 * 1024 + 5, 13))},
        {"line ends at the buffer boundaries", boundaries},
        {"a CR ends the last full buffer", std::string(kBuf - 1, 'z') + "\r"},
        {"a CR ends the data", "line\r\nlast\r"},
        {"a CR held over a full buffer ends the data", std::string(2 * kBuf - 1, 'q') + "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/text";
        {
            CIOThread io;
            ASSERT_TRUE(io.Create(OpenFile(std::make_unique<CLocalFile>(), path, CLocalFile::write, CLocalFile::empty),
                                  false, false));
            DataConnection conn(loop_, io);
            int last = 0;
            ASSERT_EQ(conn.WriteAll(c.wire, last), io_ok);
            EXPECT_TRUE(io.Finalize(last));
        }
        const std::string written = ReadFile(path);
        // The expected file is the wire data with the CR of each CR LF removed.
        EXPECT_TRUE(written == FromWire(c.wire)) << "wrote " << written.size() << " bytes";
    }
}

TEST_F(IOThreadTest, CreateRefusesAFileThatIsNotOpen)
{
    CIOThread io;
    // Both an unopened file and no file at all must be refused.
    EXPECT_FALSE(io.Create(std::make_unique<CLocalFile>(), true));
    EXPECT_FALSE(io.Create(nullptr, false));
}

}  // namespace

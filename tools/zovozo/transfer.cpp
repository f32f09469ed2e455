/*
 * Moves one file's data between a local descriptor and an open remote SFTP file. Download keeps a
 * ReadPipeline filled with read requests, limited by the byte budget from QuotaGate. It writes
 * each answer, taken in file order, to the local file and reports it to ProgressReporter. Upload
 * reads local chunks, sends them through a WritePipeline and does the same budget and progress
 * bookkeeping. Each pipeline lives in an inner scope, so its destructor collects any pending
 * replies before the remote handle is closed.
 */
#include "zovozo/transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zovozo/progress_reporter.h"
#include "zovozo/quota.h"
#include "zovozo/read_pipeline.h"
#include "zovozo/remote_path.h"
#include "zovozo/write_pipeline.h"

namespace ks::zovozo {
namespace {

class LocalFile
{
public:
    // The descriptor may be negative when open failed, and then the destructor skips close.
    explicit LocalFile(int fd) : fd_(fd) {}
    ~LocalFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Fd() const { return fd_; }
    // Closes and reports whether everything written reached the file.
    bool Close()
    {
        // fd_ is cleared first so the destructor does not close the descriptor again. The result
        // of close is returned because close can report write errors that write() did not.
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

std::string LocalError(const std::string& what, const std::string& path)
{
    // Reads errno, so it must be called right after the call that failed.
    return what + " " + path + ": " + std::strerror(errno);
}

std::string RemoteError(sftp_session sftp, const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + SftpErrorText(sftp_get_error(sftp), ssh_get_error(sftp->session));
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        // An interrupted write is retried. A zero-byte write counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

TransferOutcome Download(sftp_session sftp, const std::string& remote, const std::string& local, bool resume,
                         EventWriter& events, tools::LineReader& input)
{
    FilePtr file(sftp_open(sftp, remote.c_str(), O_RDONLY, 0));
    if (!file) {
        return {TransferOutcome::Failed, RemoteError(sftp, "Cannot open", remote)};
    }
    AttributesPtr attributes(sftp_fstat(file.get()));
    // Without a size attribute the size is unknown, and reads go on until the server reports the
    // end of the file.
    bool sizeKnown = attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE);
    uint64_t size = sizeKnown ? attributes->size : 0;

    // Resuming keeps the existing content because O_TRUNC is left out.
    LocalFile target(open(local.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0666));
    if (target.Fd() < 0) {
        return {TransferOutcome::Failed, LocalError("Cannot create", local)};
    }
    uint64_t offset = 0;
    if (resume) {
        // Seeking to the end also places later writes after the existing data. A 1000-byte partial
        // file resumes the remote read at 1000.
        off_t end = lseek(target.Fd(), 0, SEEK_END);
        if (end < 0) {
            return {TransferOutcome::Failed, LocalError("Cannot seek in", local)};
        }
        offset = uint64_t(end);
        // An offset equal to the size is allowed: the loop then sends one request and gets End.
        if (sizeKnown && offset > size) {
            return {TransferOutcome::Failed, "Local file " + local + " is larger than the remote file"};
        }
    }

    QuotaGate quota(events, input, 0);
    ProgressReporter progress(events, input, true);
    std::string error;
    bool inputEnded = false;
    {
        ReadPipeline reads(file.get(), offset);
        bool endOfFile = false;
        while (!endOfFile && error.empty() && !inputEnded) {
            // Keep the pipeline full up to the known size; past it, one
            // request at a time finds the end (the file may have grown).
            while (!reads.Full() && (!sizeKnown || reads.NextOffset() < size || reads.Outstanding() == 0)) {
                uint64_t available = quota.Available();
                if (available == 0) {
                    // When the budget is used up while requests are in flight, the loop stops
                    // filling and takes answers. Ask is only called with the pipeline empty, so it
                    // never waits while replies are pending.
                    if (reads.Outstanding() > 0) {
                        break;
                    }
                    auto granted = quota.Ask();
                    if (!granted) {
                        inputEnded = true;
                        break;
                    }
                    available = *granted;
                }
                // The length is the smallest of the chunk, the budget and the bytes left before
                // the known size. With size 70000 and NextOffset 65536, a large budget gives 4464.
                uint64_t length = std::min<uint64_t>(ReadPipeline::kMaxChunk, available);
                if (sizeKnown && reads.NextOffset() < size) {
                    length = std::min(length, size - reads.NextOffset());
                }
                if (!reads.Request(uint32_t(length))) {
                    error = "Cannot read " + remote + ": " + reads.Error();
                    break;
                }
                // The budget is charged for the length requested, not the length that arrives.
                quota.Consume(length);
            }
            // With nothing in flight no answer can come, so the outer loop ends here.
            if (reads.Outstanding() == 0 || !error.empty() || inputEnded) {
                break;
            }
            const char* data = nullptr;
            size_t n = 0;
            switch (reads.Next(data, n)) {
            case ReadPipeline::Answer::Failed:
                error = "Cannot read " + remote + ": " + reads.Error();
                break;
            case ReadPipeline::Answer::End:
                endOfFile = true;
                break;
            case ReadPipeline::Answer::Data:
                // The data is only valid until the next call of Next, so it is written at once.
                if (!WriteAll(target.Fd(), data, n)) {
                    error = LocalError("Cannot write", local);
                } else if (!progress.Add(uint64_t(n))) {
                    inputEnded = true;
                }
                break;
            }
        }
    }
    // An ended input returns before the flush and the close check, and LocalFile's destructor
    // closes the descriptor.
    if (inputEnded) {
        return {TransferOutcome::InputEnded, {}};
    }
    progress.Flush();
    // A close failure is reported only when no earlier error exists, so the first cause is kept.
    if (!target.Close() && error.empty()) {
        error = LocalError("Cannot write", local);
    }
    if (!error.empty()) {
        return {TransferOutcome::Failed, error};
    }
    return {};
}

TransferOutcome Upload(sftp_session sftp, const std::string& local, const std::string& remote, bool resume,
                       EventWriter& events, tools::LineReader& input)
{
    LocalFile source(open(local.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Fd() < 0) {
        return {TransferOutcome::Failed, LocalError("Cannot open", local)};
    }
    posix_fadvise(source.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t offset = 0;
    int flags = O_WRONLY | O_CREAT | (resume ? 0 : O_TRUNC);
    if (resume) {
        // The resume offset is the remote file's size. Without a size, the upload starts at 0,
        // still without O_TRUNC.
        AttributesPtr existing(sftp_stat(sftp, remote.c_str()));
        if (existing && (existing->flags & SSH_FILEXFER_ATTR_SIZE)) {
            offset = existing->size;
        }
        struct stat info {};
        // A remote file larger than the local one cannot be continued: a remote size of 5000
        // against a local 4000 fails. If fstat fails, this check is skipped.
        if (fstat(source.Fd(), &info) == 0 && uint64_t(info.st_size) < offset) {
            return {TransferOutcome::Failed, "Remote file " + remote + " is larger than the local file"};
        }
        // The local read position is set to the remote write offset.
        if (lseek(source.Fd(), off_t(offset), SEEK_SET) < 0) {
            return {TransferOutcome::Failed, LocalError("Cannot seek in", local)};
        }
    }
    FilePtr file(sftp_open(sftp, remote.c_str(), flags, 0644));
    if (!file) {
        return {TransferOutcome::Failed, RemoteError(sftp, "Cannot create", remote)};
    }

    QuotaGate quota(events, input, 1);
    ProgressReporter progress(events, input, false);
    std::vector<char> buffer(WritePipeline::kMaxChunk);
    std::string error;
    {
        WritePipeline pipeline(file.get(), offset);
        while (true) {
            uint64_t available = quota.Available();
            if (available == 0) {
                auto granted = quota.Ask();
                if (!granted) {
                    return {TransferOutcome::InputEnded, {}};
                }
                available = *granted;
            }
            // Each chunk is capped by the buffer (WritePipeline::kMaxChunk) and by the budget, so
            // no request goes over the pipeline's limit.
            size_t want = size_t(std::min<uint64_t>(buffer.size(), available));
            ssize_t n = read(source.Fd(), buffer.data(), want);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = LocalError("Cannot read", local);
                break;
            }
            if (n == 0) {
                break;
            }
            // On a failed write the loop only stops. Finish below supplies the pipeline's error
            // text.
            if (!pipeline.Write(buffer.data(), size_t(n))) {
                break;
            }
            // Budget and progress count only the bytes handed to the pipeline.
            quota.Consume(uint64_t(n));
            if (!progress.Add(uint64_t(n))) {
                return {TransferOutcome::InputEnded, {}};
            }
        }
        // Finish collects the remaining replies. Its error is used only if no local read error
        // came first.
        if (!pipeline.Finish() && error.empty()) {
            error = pipeline.Error();
        }
    }
    progress.Flush();
    if (!error.empty()) {
        return {TransferOutcome::Failed, error};
    }
    // release() keeps FilePtr from closing the handle a second time, and sftp_close's result shows
    // whether the server's close failed.
    if (sftp_close(file.release()) != SSH_OK) {
        return {TransferOutcome::Failed, RemoteError(sftp, "Cannot close", remote)};
    }
    return {};
}

}  // namespace ks::zovozo

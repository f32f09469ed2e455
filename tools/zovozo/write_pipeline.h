#pragma once

// Pipelined SFTP writes. libssh 0.10 writes synchronously (one round trip
// per write); this sends its own SSH_FXP_WRITE requests on the SFTP
// channel and keeps several in flight, reading their status replies as the
// window fills. While it runs, nothing else may use the SFTP session.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <libssh/sftp.h>

namespace ks::zovozo {

class WritePipeline
{
public:
    // Writes start at `offset` of the open remote `file`.
    WritePipeline(sftp_file file, uint64_t offset);
    // Waits for the replies still due, so the session is clean again.
    ~WritePipeline();

    WritePipeline(const WritePipeline&) = delete;
    WritePipeline& operator=(const WritePipeline&) = delete;

    // Largest data size of one request (OpenSSH drops packets above 256 KiB).
    static constexpr size_t kMaxChunk = 128 * 1024;

    // Sends one write request (at most kMaxChunk bytes); false after an error.
    bool Write(const char* data, size_t size);
    // Waits for every outstanding reply; false when any write failed.
    bool Finish();
    const std::string& Error() const { return error_; }

private:
    bool ReadReply();
    bool ReadExactly(void* out, size_t size);

    sftp_file file_;
    uint64_t offset_;
    uint32_t nextId_;
    std::deque<uint32_t> outstanding_;
    std::vector<char> packet_;
    std::string error_;
    bool broken_ = false;   // the channel itself failed: no more replies to wait for
};

}  // namespace ks::zovozo

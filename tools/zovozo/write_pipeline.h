#pragma once

// Pipelined SFTP writes. libssh 0.10 writes synchronously (one round trip
// per write); this keeps several SSH_FXP_WRITE requests in flight, reading
// their status replies as the window fills.

#include <cstdint>
#include <deque>

#include "zovozo/sftp_pipeline.h"

namespace ks::zovozo {

class WritePipeline : public SftpPipeline
{
public:
    // Writes start at `offset` of the open remote `file`.
    WritePipeline(sftp_file file, uint64_t offset);
    // Waits for the replies still due, so the session is clean again.
    ~WritePipeline();

    // Largest data size of one request (OpenSSH drops packets above 256 KiB).
    static constexpr size_t kMaxChunk = 128 * 1024;

    // Sends one write request (at most kMaxChunk bytes); false after an error.
    bool Write(const char* data, size_t size);
    // Waits for every outstanding reply; false when any write failed.
    bool Finish();

private:
    bool ReadReply();

    uint64_t offset_;
    std::deque<uint32_t> outstanding_;
};

}  // namespace ks::zovozo

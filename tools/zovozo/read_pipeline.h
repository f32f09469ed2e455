#pragma once

// Pipelined SFTP reads into buffers that live as long as the pipeline: each
// outstanding SSH_FXP_READ request holds one of kDepth slots of kMaxChunk
// bytes, and its reply's data goes from the channel straight into that
// slot. Nothing is allocated per reply, so the heap stays as it is for the
// whole transfer. Replies may come in any order; the data is handed out in
// the order of the file.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zovozo/sftp_pipeline.h"

namespace ks::zovozo {

class ReadPipeline : public SftpPipeline
{
public:
    static constexpr uint32_t kMaxChunk = 64 * 1024;
    static constexpr size_t kDepth = 32;

    // Reads start at `offset` of the open remote `file`.
    ReadPipeline(sftp_file file, uint64_t offset);
    // Waits for the replies still due, so the session is clean again.
    ~ReadPipeline();

    size_t Outstanding() const { return requests_.size(); }
    bool Full() const { return free_.empty(); }
    // Where the next request starts.
    uint64_t NextOffset() const { return next_; }

    // Asks for `length` (1 to kMaxChunk) bytes at NextOffset(); needs a free
    // slot (!Full()). False after an error.
    bool Request(uint32_t length);

    enum class Answer { Data, End, Failed };
    // Waits for the oldest request's answer. Data: `data` holds `size` bytes
    // (valid until the next call of Next()); a short answer is followed by
    // the rest of the request. End: the file ends at that request's offset.
    // Failed: Error() tells why.
    Answer Next(const char*& data, size_t& size);

private:
    struct Pending
    {
        uint32_t id;
        uint64_t offset;
        uint32_t length;
        size_t slot;
        bool answered;
        uint32_t got;       // bytes of data in the slot, when answered
        uint32_t status;    // SSH_FX_OK for data, else the status code
        std::string message;    // the server's, with a status
    };

    bool Send(uint64_t offset, uint32_t length, size_t slot, bool first);
    bool ReadReply();
    void Drain();

    uint64_t next_;
    std::deque<Pending> requests_;
    // kDepth slots of kMaxChunk bytes, left unfilled: a small file touches
    // the pages of one slot only.
    std::unique_ptr<char[]> buffers_;
    std::vector<size_t> free_;
};

}  // namespace ks::zovozo

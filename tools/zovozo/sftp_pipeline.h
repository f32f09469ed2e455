#pragma once

// What the pipelined reads and writes share. libssh 0.10 moves file data
// one request at a time (writes) or through buffers it allocates and frees
// for every reply (asynchronous reads); the pipelines instead send their own
// requests on the SFTP channel of an open file and read the replies straight
// from the channel. While one runs, nothing else may use the SFTP session.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <libssh/sftp.h>

namespace ks::zovozo {

class SftpPipeline
{
public:
    SftpPipeline(const SftpPipeline&) = delete;
    SftpPipeline& operator=(const SftpPipeline&) = delete;

    // Empty while all went well.
    const std::string& Error() const { return error_; }

protected:
    explicit SftpPipeline(sftp_file file);
    ~SftpPipeline() = default;

    // The start of a reply: its type, its request id and the bytes after them.
    struct ReplyHeader
    {
        uint8_t type;
        uint32_t id;
        uint32_t rest;
    };

    // Sends one request on the file's handle: type, id, handle, offset,
    // `count`, then `size` bytes of `data`. The request's id, or nullopt
    // when the channel failed (the pipeline is broken then).
    std::optional<uint32_t> Send(uint8_t type, uint64_t offset, uint32_t count, const char* data = nullptr,
                                 size_t size = 0);
    // The next reply's start; a reply longer than `maxRest` is malformed.
    bool ReadHeader(ReplyHeader& header, uint32_t maxRest);
    // The rest of a status reply: its code and the server's message.
    bool ReadStatus(const ReplyHeader& header, uint32_t& code, std::string& message);
    bool ReadExactly(void* out, size_t size);
    // The channel or the peer failed: no more replies are to be waited for.
    void Break(const std::string& error);

    static uint32_t GetUint32(const unsigned char* p);

    sftp_file file_;
    std::string error_;
    bool broken_ = false;

private:
    uint32_t nextId_;
    std::vector<char> packet_;
    std::vector<unsigned char> status_;
};

}  // namespace ks::zovozo

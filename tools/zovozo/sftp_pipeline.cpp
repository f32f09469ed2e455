/*
 * Writes raw SFTP requests to the channel of an open libssh file and reads the replies back, for
 * the pipelines that derive from SftpPipeline. Send builds each request in the reused packet_
 * buffer, with big-endian fields, and writes it in one channel write. ReadHeader, ReadStatus and
 * ReadExactly take the replies apart. Every channel or framing failure goes through Break, which
 * keeps the first error text and sets broken_, so the derived classes know they must stop waiting
 * for replies. Request ids come from nextId_, which starts at kFirstId and goes up by one with
 * each Send.
 */
#include "zovozo/sftp_pipeline.h"

namespace ks::zovozo {
namespace {

// Request ids far above libssh's own counter, so the two never meet.
constexpr uint32_t kFirstId = 0x40000000;
// Type and id, before the rest of every reply.
constexpr uint32_t kReplyStart = 5;

// Big-endian, as SFTP fields are: 0x01020304 gives the bytes 01 02 03 04.
void PutUint32(std::vector<char>& out, uint32_t v)
{
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void PutUint64(std::vector<char>& out, uint64_t v)
{
    PutUint32(out, uint32_t(v >> 32));
    PutUint32(out, uint32_t(v));
}

}  // namespace

SftpPipeline::SftpPipeline(sftp_file file) : file_(file), nextId_(kFirstId)
{
}

uint32_t SftpPipeline::GetUint32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::optional<uint32_t> SftpPipeline::Send(uint8_t type, uint64_t offset, uint32_t count, const char* data,
                                           size_t size)
{
    ssh_string handle = file_->handle;
    const size_t handleLength = ssh_string_len(handle);
    const uint32_t id = nextId_++;
    packet_.clear();
    // The length covers everything after its own four bytes: type, id, handle length, handle,
    // 8-byte offset, 4-byte count and data. With a 4-byte handle and no data this is 1+4+4+4+8+4 =
    // 25.
    PutUint32(packet_, uint32_t(1 + 4 + 4 + handleLength + 8 + 4 + size));
    packet_.push_back(char(type));
    PutUint32(packet_, id);
    PutUint32(packet_, uint32_t(handleLength));
    const char* handleBytes = static_cast<const char*>(ssh_string_data(handle));
    packet_.insert(packet_.end(), handleBytes, handleBytes + handleLength);
    PutUint64(packet_, offset);
    PutUint32(packet_, count);
    packet_.insert(packet_.end(), data, data + size);
    // A short write counts as a failure, just as a negative return does.
    if (ssh_channel_write(file_->sftp->channel, packet_.data(), uint32_t(packet_.size())) != int(packet_.size())) {
        Break(std::string("Connection lost: ") + ssh_get_error(file_->sftp->session));
        return std::nullopt;
    }
    return id;
}

bool SftpPipeline::ReadHeader(ReplyHeader& header, uint32_t maxRest)
{
    unsigned char start[4 + kReplyStart];
    if (!ReadExactly(start, sizeof start)) {
        return false;
    }
    const uint32_t length = GetUint32(start);
    // The length includes the type and the id, so it must be at least 5. The rest is capped by
    // maxRest, so a bad length cannot make the caller read without bound.
    if (length < kReplyStart || length - kReplyStart > maxRest) {
        Break("Malformed reply from the SFTP server");
        return false;
    }
    header = {start[4], GetUint32(start + 5), length - kReplyStart};
    return true;
}

bool SftpPipeline::ReadStatus(const ReplyHeader& header, uint32_t& code, std::string& message)
{
    // The whole rest is consumed even if the message is cut short, so the next reply is read from
    // its first byte.
    status_.resize(header.rest);
    if (!ReadExactly(status_.data(), status_.size())) {
        return false;
    }
    if (status_.size() < 4) {
        Break("Malformed reply from the SFTP server");
        return false;
    }
    code = GetUint32(status_.data());
    message.clear();
    if (status_.size() >= 8) {
        const uint32_t messageLength = GetUint32(&status_[4]);
        // If the declared message length runs past the reply, the message stays empty instead of
        // being read beyond status_.
        if (8 + size_t(messageLength) <= status_.size()) {
            message.assign(reinterpret_cast<const char*>(&status_[8]), messageLength);
        }
    }
    return true;
}

bool SftpPipeline::ReadExactly(void* out, size_t size)
{
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const int n = ssh_channel_read(file_->sftp->channel, p, uint32_t(size), 0);
        // A read may return fewer bytes than asked, and the loop carries on. A zero or negative
        // result breaks the pipeline.
        if (n <= 0) {
            Break(std::string("Connection lost: ") + ssh_get_error(file_->sftp->session));
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

void SftpPipeline::Break(const std::string& error)
{
    // Only the first error is kept, so a later symptom does not hide the cause.
    if (error_.empty()) {
        error_ = error;
    }
    broken_ = true;
}

}  // namespace ks::zovozo

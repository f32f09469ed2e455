#include "zovozo/write_pipeline.h"

#include <algorithm>
#include <cstring>

namespace ks::zovozo {
namespace {

constexpr size_t kWindow = 16;
constexpr uint8_t kFxpWrite = 6;
constexpr uint8_t kFxpStatus = 101;
// Request ids far above libssh's own counter, so the two never meet.
constexpr uint32_t kFirstId = 0x40000000;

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

uint32_t GetUint32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

WritePipeline::WritePipeline(sftp_file file, uint64_t offset) : file_(file), offset_(offset), nextId_(kFirstId)
{
}

WritePipeline::~WritePipeline()
{
    Finish();
}

bool WritePipeline::Write(const char* data, size_t size)
{
    if (!error_.empty()) {
        return false;
    }
    while (outstanding_.size() >= kWindow) {
        if (!ReadReply()) {
            return false;
        }
    }
    ssh_string handle = file_->handle;
    size_t handleLength = ssh_string_len(handle);
    uint32_t id = nextId_++;
    packet_.clear();
    PutUint32(packet_, uint32_t(1 + 4 + 4 + handleLength + 8 + 4 + size));
    packet_.push_back(char(kFxpWrite));
    PutUint32(packet_, id);
    PutUint32(packet_, uint32_t(handleLength));
    const char* handleBytes = static_cast<const char*>(ssh_string_data(handle));
    packet_.insert(packet_.end(), handleBytes, handleBytes + handleLength);
    PutUint64(packet_, offset_);
    PutUint32(packet_, uint32_t(size));
    packet_.insert(packet_.end(), data, data + size);
    if (ssh_channel_write(file_->sftp->channel, packet_.data(), uint32_t(packet_.size())) !=
        int(packet_.size())) {
        error_ = std::string("Write failed: ") + ssh_get_error(file_->sftp->session);
        broken_ = true;
        return false;
    }
    outstanding_.push_back(id);
    offset_ += size;
    return true;
}

bool WritePipeline::Finish()
{
    while (!outstanding_.empty() && !broken_) {
        ReadReply();
    }
    outstanding_.clear();
    return error_.empty();
}

bool WritePipeline::ReadReply()
{
    unsigned char header[4];
    if (!ReadExactly(header, 4)) {
        return false;
    }
    uint32_t length = GetUint32(header);
    if (length < 9 || length > 256 * 1024) {
        error_ = "Malformed reply from the SFTP server";
        broken_ = true;
        return false;
    }
    std::vector<unsigned char> payload(length);
    if (!ReadExactly(payload.data(), length)) {
        return false;
    }
    uint32_t id = GetUint32(&payload[1]);
    auto pending = std::find(outstanding_.begin(), outstanding_.end(), id);
    if (payload[0] != kFxpStatus || pending == outstanding_.end() || length < 9 + 4) {
        error_ = "Unexpected reply from the SFTP server";
        broken_ = true;
        return false;
    }
    outstanding_.erase(pending);
    uint32_t code = GetUint32(&payload[5]);
    if (code != SSH_FX_OK && error_.empty()) {
        std::string message;
        if (length >= 13) {
            uint32_t messageLength = GetUint32(&payload[9]);
            if (13 + size_t(messageLength) <= length) {
                message.assign(reinterpret_cast<const char*>(&payload[13]), messageLength);
            }
        }
        error_ = "Write failed: " + (message.empty() ? "status " + std::to_string(code) : message);
    }
    return error_.empty();
}

bool WritePipeline::ReadExactly(void* out, size_t size)
{
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        int n = ssh_channel_read(file_->sftp->channel, p, uint32_t(size), 0);
        if (n <= 0) {
            error_ = std::string("Connection lost: ") + ssh_get_error(file_->sftp->session);
            broken_ = true;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace ks::zovozo

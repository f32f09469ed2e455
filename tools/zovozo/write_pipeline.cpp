/*
 * Sends SFTP write requests without waiting for each reply. Write sends at once and reads status
 * replies only while kWindow requests are outstanding. Finish, which the destructor also calls,
 * collects the rest. Each reply must be a status for one of the outstanding ids, in any order. The
 * first non-OK status becomes error_, after which Write returns false.
 */
#include "zovozo/write_pipeline.h"

#include <algorithm>

namespace ks::zovozo {
namespace {

constexpr size_t kWindow = 16;
constexpr uint8_t kFxpWrite = 6;
constexpr uint8_t kFxpStatus = 101;
// A status reply: code, message and language tag.
constexpr uint32_t kMaxStatusRest = 64 * 1024;

}  // namespace

WritePipeline::WritePipeline(sftp_file file, uint64_t offset) : SftpPipeline(file), offset_(offset)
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
    // ReadReply returns false on a non-OK status, so Write stops at the first failed write.
    while (outstanding_.size() >= kWindow) {
        if (!ReadReply()) {
            return false;
        }
    }
    auto id = Send(kFxpWrite, offset_, uint32_t(size), data, size);
    if (!id) {
        return false;
    }
    outstanding_.push_back(*id);
    offset_ += size;
    return true;
}

bool WritePipeline::Finish()
{
    // Once the pipeline is broken no more replies can be read, so the remaining ids are dropped.
    while (!outstanding_.empty() && !broken_) {
        ReadReply();
    }
    outstanding_.clear();
    return error_.empty();
}

bool WritePipeline::ReadReply()
{
    ReplyHeader header{};
    if (!ReadHeader(header, kMaxStatusRest)) {
        return false;
    }
    // Replies may come in any order, so the id is looked up instead of being expected at the
    // front.
    auto pending = std::find(outstanding_.begin(), outstanding_.end(), header.id);
    if (header.type != kFxpStatus || pending == outstanding_.end()) {
        Break("Unexpected reply from the SFTP server");
        return false;
    }
    // The id is removed before the body is read, so a failed ReadStatus does not leave it
    // outstanding.
    outstanding_.erase(pending);
    uint32_t code = 0;
    std::string message;
    if (!ReadStatus(header, code, message)) {
        return false;
    }
    if (code != SSH_FX_OK && error_.empty()) {
        // With no message text, a code of 4 gives "Write failed: status 4".
        error_ = "Write failed: " + (message.empty() ? "status " + std::to_string(code) : message);
    }
    return error_.empty();
}

}  // namespace ks::zovozo

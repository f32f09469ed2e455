/*
 * Keeps up to kDepth SFTP read requests in flight on one file, each owning a kMaxChunk slot in one
 * shared buffer. Request sends a read for the next offset into a free slot. Next waits until the
 * oldest request is answered and returns its data in file order; after a short read it sends the
 * remainder again, at the front of the queue and into the same slot. ReadReply matches each reply
 * to its request by id, so replies may arrive in any order. The destructor reads any replies still
 * outstanding.
 */
#include "zovozo/read_pipeline.h"

#include <algorithm>
#include <utility>

#include "zovozo/remote_path.h"

namespace ks::zovozo {
namespace {

constexpr uint8_t kFxpRead = 5;
constexpr uint8_t kFxpStatus = 101;
constexpr uint8_t kFxpData = 103;
// A data reply: the data's length, then the data.
constexpr uint32_t kMaxDataRest = 4 + ReadPipeline::kMaxChunk;
// A status reply: code, message and language tag.
constexpr uint32_t kMaxStatusRest = 64 * 1024;

}  // namespace

ReadPipeline::ReadPipeline(sftp_file file, uint64_t offset)
    : SftpPipeline(file), next_(offset), buffers_(new char[kDepth * kMaxChunk])
{
    // Pushed in reverse so that back() hands out slot 0 first.
    for (size_t slot = kDepth; slot > 0; --slot) {
        free_.push_back(slot - 1);
    }
}

ReadPipeline::~ReadPipeline()
{
    Drain();
}

bool ReadPipeline::Request(uint32_t length)
{
    // Refused after an error, when every slot is in use, or for a length outside 1 to kMaxChunk.
    if (!error_.empty() || free_.empty() || length == 0 || length > kMaxChunk) {
        return false;
    }
    const size_t slot = free_.back();
    free_.pop_back();
    if (!Send(next_, length, slot, false)) {
        return false;
    }
    next_ += length;
    return true;
}

bool ReadPipeline::Send(uint64_t offset, uint32_t length, size_t slot, bool first)
{
    auto id = SftpPipeline::Send(kFxpRead, offset, length);
    if (!id) {
        // The slot goes back to the free list when the request could not be sent.
        free_.push_back(slot);
        return false;
    }
    Pending pending{*id, offset, length, slot, false, 0, SSH_FX_OK, {}};
    if (first) {
        requests_.push_front(std::move(pending));
    } else {
        requests_.push_back(std::move(pending));
    }
    return true;
}

ReadPipeline::Answer ReadPipeline::Next(const char*& data, size_t& size)
{
    // Replies for later requests that arrive first are stored in their own entries and slots.
    while (error_.empty() && !requests_.empty() && !requests_.front().answered) {
        ReadReply();
    }
    if (!error_.empty() || requests_.empty()) {
        return Answer::Failed;
    }
    const Pending done = std::move(requests_.front());
    requests_.pop_front();
    // End of file frees the slot and ends the data; requests still queued behind it are left for
    // Drain.
    if (done.status == SSH_FX_EOF) {
        free_.push_back(done.slot);
        return Answer::End;
    }
    if (done.status != SSH_FX_OK) {
        free_.push_back(done.slot);
        error_ = SftpErrorText(int(done.status), done.message);
        return Answer::Failed;
    }
    // The data points into the slot and stays valid until Next or Drain reads further replies.
    data = buffers_.get() + done.slot * kMaxChunk;
    size = done.got;
    // A 65536-byte request answered with 40000 bytes returns those 40000 now and sends a new
    // request for 25536 bytes at offset plus 40000.
    if (done.got < done.length) {
        // The rest of the request comes next, into the same slot; its reply
        // is read in a later call, after the caller is done with this data.
        if (!Send(done.offset + done.got, done.length - done.got, done.slot, true)) {
            return Answer::Failed;
        }
    } else {
        free_.push_back(done.slot);
    }
    return Answer::Data;
}

bool ReadPipeline::ReadReply()
{
    ReplyHeader header{};
    // The larger of the two reply limits caps the reply's remaining length.
    if (!ReadHeader(header, std::max(kMaxDataRest, kMaxStatusRest))) {
        return false;
    }
    auto pending = std::find_if(requests_.begin(), requests_.end(),
                                [&](const Pending& p) { return p.id == header.id && !p.answered; });
    // An id that has no unanswered request, or any packet type other than data or status, breaks
    // the pipeline.
    if (pending == requests_.end() || (header.type != kFxpData && header.type != kFxpStatus)) {
        Break("Unexpected reply from the SFTP server");
        return false;
    }
    pending->answered = true;
    if (header.type == kFxpStatus) {
        uint32_t code = 0;
        if (!ReadStatus(header, code, pending->message)) {
            return false;
        }
        // A status of success without data would never end the transfer.
        pending->status = code == SSH_FX_OK ? uint32_t(SSH_FX_FAILURE) : code;
        return true;
    }
    unsigned char lengthBytes[4];
    if (header.rest < 4 || !ReadExactly(lengthBytes, 4)) {
        if (header.rest < 4) {
            Break("Malformed reply from the SFTP server");
        }
        return false;
    }
    const uint32_t length = GetUint32(lengthBytes);
    // The data length must fill the rest of the packet exactly and lie between 1 and the length
    // requested.
    if (length != header.rest - 4 || length > pending->length || length == 0) {
        Break("Malformed reply from the SFTP server");
        return false;
    }
    pending->got = length;
    return ReadExactly(buffers_.get() + pending->slot * kMaxChunk, length);
}

void ReadPipeline::Drain()
{
    // Reads replies until every request is answered, stopping early once the pipeline is broken or
    // a read fails.
    while (!broken_ && std::any_of(requests_.begin(), requests_.end(), [](const Pending& p) { return !p.answered; })) {
        if (!ReadReply()) {
            break;
        }
    }
    requests_.clear();
}

}  // namespace ks::zovozo

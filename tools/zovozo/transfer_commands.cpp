// get/reget and put/reput. Local names are UTF-8 paths, used as they are.

#include "zovozo/program.h"
#include "zovozo/transfer.h"

namespace ks::zovozo {

// [re]get "<remote>" "<local>"
void Program::Get(const Arguments& args, bool resume)
{
    if (!Connected()) {
        return;
    }
    // Any argument count other than two fails with the usage text, and no transfer is started.
    if (args.size() != 2) {
        Fail("Usage: get \"remote\" \"local\"");
        return;
    }
    // Only the remote path goes through Absolute. The local path is passed on as given.
    std::string remote = Absolute(args[0]);
    TransferOutcome outcome = Download(connection_->Sftp(), remote, args[1], resume, events_, input_);
    // An ended input only sets inputEnded_, reporting neither failure nor success.
    if (outcome.state == TransferOutcome::InputEnded) {
        inputEnded_ = true;
    } else if (outcome.state == TransferOutcome::Failed) {
        Fail(outcome.error);
    } else {
        Succeed();
    }
}

// [re]put "<local>" "<remote>"
void Program::Put(const Arguments& args, bool resume)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 2) {
        Fail("Usage: put \"local\" \"remote\"");
        return;
    }
    // For put the remote path is the second argument, the reverse of get.
    std::string remote = Absolute(args[1]);
    TransferOutcome outcome = Upload(connection_->Sftp(), args[0], remote, resume, events_, input_);
    if (outcome.state == TransferOutcome::InputEnded) {
        inputEnded_ = true;
    } else if (outcome.state == TransferOutcome::Failed) {
        Fail(outcome.error);
    } else {
        Succeed();
    }
}

}  // namespace ks::zovozo

#pragma once

// Moving file data: downloads keep several asynchronous reads in flight,
// uploads several write requests. Both ask the client for their byte budget
// before moving data and report progress and activity while they run.

#include <string>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"
#include "zovozo/ssh_handles.h"

namespace ks::zovozo {

struct TransferOutcome
{
    enum State { Ok, Failed, InputEnded };

    State state = Ok;
    std::string error;
};

// resume: continue the local file from its current size.
TransferOutcome Download(sftp_session sftp, const std::string& remote, const std::string& local, bool resume,
                         EventWriter& events, tools::LineReader& input);

// resume: continue the remote file from its current size.
TransferOutcome Upload(sftp_session sftp, const std::string& local, const std::string& remote, bool resume,
                       EventWriter& events, tools::LineReader& input);

}  // namespace ks::zovozo

/*
 * Decides from the two file sizes and the server's remembered resume capabilities whether a
 * resumed download starts, ends, or first needs a restart test, and stores a test's result in the
 * capability that was tested.
 */
#include "engine/ftp/ftp_resume_test.h"

namespace {

struct Limit
{
    int64_t size;
    CapabilityName capability;
    int gigabytes;
};

// Larger limit first: a 5 GiB file meets the 4 GiB entry before the 2 GiB one.
const Limit kLimits[] = {
    {int64_t{1} << 32, cap_resume_4gb_bug, 4},
    {int64_t{1} << 31, cap_resume_2gb_bug, 2},
};

}  // namespace

CResumeTestChoice ChooseResumeTest(const CServer& server, int64_t localSize, int64_t remoteSize)
{
    for (const Limit& limit : kLimits) {
        if (localSize < limit.size) {
            continue;
        }
        CResumeTestChoice choice;
        choice.capability = limit.capability;
        choice.gigabytes = limit.gigabytes;
        // When this limit is known to work (no), the smaller limit is checked next.
        switch (CServerCapabilities::GetCapability(server, limit.capability)) {
        case yes:
            choice.defectKnown = true;
            choice.decision =
                remoteSize == localSize ? ResumeTestDecision::sizesMatch : ResumeTestDecision::serverDefect;
            return choice;
        case unknown:
            // With the defect unknown, a remote file smaller than the local one needs no test for
            // this limit.
            if (remoteSize < localSize) {
                continue;
            }
            choice.decision = remoteSize == localSize ? ResumeTestDecision::sizesMatch : ResumeTestDecision::runTest;
            return choice;
        case no:
            continue;
        }
    }
    return CResumeTestChoice();
}

void RecordResumeTest(const CServer& server, const CResumeTestChoice& test, bool passed)
{
    // Passing means no defect, so the capability is stored as no; a failed test stores yes.
    CServerCapabilities::SetCapability(server, test.capability, passed ? no : yes);
}

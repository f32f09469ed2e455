#pragma once

// Some servers cannot restart a download beyond 2 GiB or 4 GiB: asked for a
// large file from such an offset they send it from the start. Before a
// resumed download of a file that large the connection asks for the remote
// file's last byte; exactly one byte back shows a working restart. What the
// test finds is kept per server for the life of the process.

#include "engine/capabilities.h"
#include "engine/server.h"

#include <cstdint>

enum class ResumeTestDecision
{
    resume,        // no limit stands in the way: resume at once
    sizesMatch,    // the local file is complete: end without a transfer
    serverDefect,  // the server is known to fail: end with an error
    runTest        // test the limit first
};

struct CResumeTestChoice
{
    ResumeTestDecision decision{ResumeTestDecision::resume};
    // For every decision but `resume`: the limit decided on. A test's result
    // goes into this same capability.
    CapabilityName capability{cap_resume_2gb_bug};
    int gigabytes{0};
    // With `sizesMatch`: the defect is known rather than only possible.
    bool defectKnown{false};
};

// Looks at the 4 GiB limit first, then the 2 GiB one; a limit applies when
// the local file is at least that large.
CResumeTestChoice ChooseResumeTest(const CServer& server, int64_t localSize, int64_t remoteSize);

// Records the test's outcome for the limit it was run for.
void RecordResumeTest(const CServer& server, const CResumeTestChoice& test, bool passed);

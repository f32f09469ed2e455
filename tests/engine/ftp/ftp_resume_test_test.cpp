/*
 * Checks the choice made before an FTP resume, from the local and remote file sizes and what the
 * server's capabilities record about resume defects at the 2 GiB and 4 GiB limits.
 * ChooseResumeTest returns a decision plus, when it does not simply resume, the capability
 * concerned, the limit in GiB and whether the defect is already known. RecordResumeTest stores a
 * test's outcome in that capability, and the next ChooseResumeTest reads it back. Each case uses
 * its own host name, so every case starts from the capability states it sets itself.
 */
#include "engine/ftp/ftp_resume_test.h"

#include <gtest/gtest.h>

namespace {

// 1073741824 bytes; the first case's 2 * kGiB - 1 is the largest size below the 2 GiB limit, and
// it is resumed without a test.
constexpr int64_t kGiB = int64_t{1} << 30;

// SetHost is checked with EXPECT so a rejected host name shows as a failure instead of a server
// with no host.
CServer MakeServer(const wxString& host)
{
    CServer server;
    server.SetProtocol(FTP);
    EXPECT_TRUE(server.SetHost(host, 21));
    return server;
}

using D = ResumeTestDecision;

TEST(FtpResumeTest, ChoiceByFileSizesAndWhatIsKnownOfTheServer)
{
    // bug4 and bug2 are the states preset for the two capabilities; capability and gigabytes are
    // only compared when the expected decision is not resume.
    const struct
    {
        const char* name;
        int64_t local, remote;
        CapabilityState bug4, bug2;
        D decision;
        CapabilityName capability;
        int gigabytes;
    } cases[] = {
        {"small file", 2 * kGiB - 1, 3 * kGiB, unknown, unknown, D::resume, cap_resume_2gb_bug, 0},
        {"3 GiB, untested server", 3 * kGiB, 4 * kGiB, unknown, unknown, D::runTest, cap_resume_2gb_bug, 2},
        {"3 GiB, complete", 3 * kGiB, 3 * kGiB, unknown, unknown, D::sizesMatch, cap_resume_2gb_bug, 2},
        {"3 GiB, remote smaller", 3 * kGiB, 2 * kGiB, unknown, unknown, D::resume, cap_resume_2gb_bug, 0},
        {"3 GiB, known defect", 3 * kGiB, 4 * kGiB, unknown, yes, D::serverDefect, cap_resume_2gb_bug, 2},
        {"3 GiB, known defect, complete", 3 * kGiB, 3 * kGiB, unknown, yes, D::sizesMatch, cap_resume_2gb_bug, 2},
        {"3 GiB, tested fine", 3 * kGiB, 4 * kGiB, unknown, no, D::resume, cap_resume_2gb_bug, 0},
        // A file of exactly 4 GiB is tested, and recorded, against 4 GiB.
        {"exactly 4 GiB", 4 * kGiB, 5 * kGiB, unknown, unknown, D::runTest, cap_resume_4gb_bug, 4},
        {"5 GiB, 4 GiB fine, 2 GiB untested", 5 * kGiB, 6 * kGiB, no, unknown, D::runTest, cap_resume_2gb_bug, 2},
        {"5 GiB, 4 GiB defect", 5 * kGiB, 6 * kGiB, yes, no, D::serverDefect, cap_resume_4gb_bug, 4},
        {"5 GiB, both fine", 5 * kGiB, 6 * kGiB, no, no, D::resume, cap_resume_2gb_bug, 0},
    };
    // A counter in the host name keeps capabilities recorded for one case from reaching the next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CServer server = MakeServer(wxString::Format("resume-choice-%d", n++));
        // Both capabilities are set in every case, unknown included, so no state is left from
        // before.
        CServerCapabilities::SetCapability(server, cap_resume_4gb_bug, c.bug4);
        CServerCapabilities::SetCapability(server, cap_resume_2gb_bug, c.bug2);
        const CResumeTestChoice choice = ChooseResumeTest(server, c.local, c.remote);
        EXPECT_EQ(choice.decision, c.decision);
        // For resume rows the other fields are not compared, so their table values are not
        // checked.
        if (c.decision != D::resume) {
            EXPECT_EQ(choice.capability, c.capability);
            EXPECT_EQ(choice.gigabytes, c.gigabytes);
            // defectKnown must be true exactly when the named capability is yes; for "5 GiB, 4 GiB
            // defect" that is cap_resume_4gb_bug, preset to yes.
            EXPECT_EQ(choice.defectKnown, (c.capability == cap_resume_4gb_bug ? c.bug4 : c.bug2) == yes);
        }
    }
}

TEST(FtpResumeTest, OutcomeGoesToTheLimitThatWasTestedAndDecidesTheNextResume)
{
    // Following the table, 3 GiB is tested against the 2 GiB limit, while 4 GiB and 4 GiB + 1 are
    // tested against the 4 GiB limit first.
    for (int64_t size : {3 * kGiB, 4 * kGiB, 4 * kGiB + 1}) {
        SCOPED_TRACE(size);
        for (bool passed : {true, false}) {
            const CServer server = MakeServer(wxString::Format("resume-record-%lld-%d", static_cast<long long>(size), passed));
            // The remote size is 10 bytes larger, so the choice is neither sizesMatch nor the
            // remote-smaller resume.
            const CResumeTestChoice test = ChooseResumeTest(server, size, size + 10);
            ASSERT_EQ(test.decision, D::runTest);
            RecordResumeTest(server, test, passed);

            const CapabilityName other = test.capability == cap_resume_4gb_bug ? cap_resume_2gb_bug : cap_resume_4gb_bug;
            // A passed test records no defect (no), a failed one records the defect (yes); the
            // other limit stays unknown.
            EXPECT_EQ(CServerCapabilities::GetCapability(server, test.capability), passed ? no : yes);
            EXPECT_EQ(CServerCapabilities::GetCapability(server, other), unknown);
            // The same resume again is not tested twice for that limit.
            const CResumeTestChoice again = ChooseResumeTest(server, size, size + 10);
            if (!passed) {
                EXPECT_EQ(again.decision, D::serverDefect);
            }
            else if (size >= 4 * kGiB) {
                // With the 4 GiB limit passed and the 2 GiB one still unknown, the case matches
                // the "5 GiB, 4 GiB fine, 2 GiB untested" row.
                EXPECT_EQ(again.decision, D::runTest) << "the 2 GiB limit is next";
                EXPECT_EQ(again.capability, cap_resume_2gb_bug);
            }
            else {
                EXPECT_EQ(again.decision, D::resume);
            }
        }
    }
}

}  // namespace

/*
 * Checks which listing command ChooseListCommand picks from the server's MLSD support, the
 * show-hidden setting and the known support for "LIST -a", and which of the hidden-file flags it
 * sets in the list operation data.
 */
#include "engine/ftp/ftp_list_op_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FtpListOpData, ListCommandByCapabilitiesAndHiddenFiles)
{
    struct Case
    {
        const char* name;
        CapabilityState mlsd;
        bool showHidden;
        CapabilityState listHidden;
        const char* command;
        bool check;
        bool hidden;
        bool unsupported;
    };
    const std::vector<Case> cases = {
        {"MLSD wins", yes, true, yes, "MLSD", false, false, false},
        {"plain", unknown, false, yes, "LIST", false, false, false},
        {"no MLSD", no, false, unknown, "LIST", false, false, false},
        {"hidden: probe first with plain LIST", no, true, unknown, "LIST", true, false, false},
        {"hidden supported", unknown, true, yes, "LIST -a", false, true, false},
        {"hidden unsupported", no, true, no, "LIST", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFtpListOpData data;
        // Starts true, so the cases that expect false show that the function clears it rather than
        // leaving it alone.
        bool unsupported = true;
        EXPECT_EQ(c.command, ChooseListCommand(data, c.mlsd, c.showHidden, c.listHidden, unsupported));
        EXPECT_EQ(c.check, data.viewHiddenCheck);
        EXPECT_EQ(c.hidden, data.viewHidden);
        EXPECT_EQ(c.unsupported, unsupported);
    }
}

}  // namespace

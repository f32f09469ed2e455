// The rename's refusal as the user sees it: the client's message box on a
// real display, found by its caption, photographed and answered.

#include "interface/views/local/rename_local_file.h"

#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(RenameLocalFileGui, InvalidNameShowsTheBox)
{
    ks::test::XvfbDisplay display(800, 600);
    display.Start();
    display.UseInThisProcess();
    static char name[] = "interface_gui_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    {
        auto loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopActivator activator(loop.get());

        const std::string dir = ks::test::MakeTempDir("rename");
        std::ofstream(dir + "/report.txt") << "r";
        std::string screenshot;
        std::string failure;
        // While the box is modal this thread finds and photographs it, then
        // has the GUI thread press its OK.
        std::thread user([&] {
            try {
                const std::string window = display.FindWindow("^Invalid filename$");
                screenshot = display.Screenshot(window, "invalid-filename");
            } catch (const std::exception& e) {
                failure = e.what();
            }
            wxTheApp->CallAfter([] {
                for (wxWindow* w : wxTopLevelWindows) {
                    if (auto* box = dynamic_cast<wxDialog*>(w); box && box->IsModal()) {
                        box->EndModal(wxID_OK);
                    }
                }
            });
        });
        EXPECT_FALSE(RenameLocalFile(nullptr, wxString::FromUTF8(dir), wxS("report.txt"), wxS("report?.txt")));
        user.join();
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(screenshot.empty());
        EXPECT_TRUE(std::filesystem::exists(dir + "/report.txt"));
    }
    wxEntryCleanup();
}

}  // namespace

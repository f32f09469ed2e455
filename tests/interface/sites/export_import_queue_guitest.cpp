// The export and import commands of the client's main window with all
// three categories: the transfer queue goes into the export file beside the
// sites and the settings (without passwords) and comes back with them.

#include "dialog_driver.h"
#include "main_frame_fixture.h"
#include "message_box_recorder.h"

#include "interface/app/xml_helpers.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/export_dialog.h"
#include "interface/sites/import_dialog.h"

#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ks::test::GuiSession;

// A Site Manager file with a single server named Alpha, used to check that the sites survive the
// round trip.
const char kSites[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers><Server><Host>a.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype><Name>Alpha</Name>Alpha</Server></Servers></Kestrelon3>
)";

class ExportImportQueueGui : public ks::test::MainFrameFixture
{
protected:
    // Installs one chooser for both dialogs. It records each title it is asked with and returns
    // `chosen_`. The destructor restores the previous choosers.
    ExportImportQueueGui()
    {
        const auto chooser = [this](wxWindow*, const wxString& title) {
            titles_.push_back(title.utf8_string());
            return wxString::FromUTF8(chosen_);
        };
        previousExport_ = CExportDialog::SetFileChooser(chooser);
        previousImport_ = CImportDialog::SetFileChooser(chooser);
    }
    ~ExportImportQueueGui() override
    {
        CExportDialog::SetFileChooser(previousExport_);
        CImportDialog::SetFileChooser(previousImport_);
    }

    // Raises the command; the user checks `boxes` and presses OK.
    void Run(const char* command, const std::string& title, const std::vector<std::string>& boxes,
             const std::string& screenshot)
    {
        // Works like the clear test's driver, but first records in `shown_` which of the three
        // category boxes are visible. It always takes a screenshot.
        const std::string failure = ks::test::WhileShown(
            [&] {
                wxCommandEvent event(wxEVT_MENU, XRCID(command));
                event.SetEventObject(frame_);
                frame_->GetEventHandler()->ProcessEvent(event);
            },
            [&] {
                auto& display = GuiSession::Get().Display();
                const std::string window = display.FindWindow("^" + title + "$");
                shown_.clear();
                for (const char* name : {"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}) {
                    if (ks::test::ControlShown(name)) {
                        shown_.push_back(name);
                    }
                }
                for (const std::string& box : boxes) {
                    ks::test::ClickControl(window, box);
                    if (!ks::test::WaitChecked(box, true)) {
                        throw std::runtime_error(box + " not checked");
                    }
                }
                display.Screenshot(window, screenshot);
                ks::test::ClickControl(window, "wxID_OK");
            });
        EXPECT_EQ(failure, "");
    }

    std::string SettingsFile(const std::string& kind) const
    {
        return COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR).utf8_string() + kind + ".xml";
    }

    // Each queue row's columns 0 and 2 joined with "|", used to compare the queue before export
    // with the queue after import.
    std::vector<std::string> QueuedNames()
    {
        std::vector<std::string> names;
        CQueueView& queue = *frame_->GetQueueView();
        for (long row = 0; row < queue.GetItemCount(); ++row) {
            names.push_back(queue.GetItemText(row, 0).utf8_string() + "|" + queue.GetItemText(row, 2).utf8_string());
        }
        return names;
    }

    std::string chosen_;
    std::vector<std::string> titles_;
    std::vector<std::string> shown_;
    CExportDialog::FileChooser previousExport_;
    CImportDialog::FileChooser previousImport_;
};

TEST_F(ExportImportQueueGui, QueueTravelsWithSitesAndSettings)
{
    StartFrame();
    ks::test::WriteFile(SettingsFile("sitemanager"), kSites);
    // A distinct value that marks the settings. It is set to 2 before the import and must read 5
    // again afterwards.
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 5);
    CQueueView& queue = *frame_->GetQueueView();
    CServer server = Server();
    // The second name is non-ASCII, which checks that text survives export and import.
    for (const wchar_t* name : {L"one.bin", L"\u6587\u4ef6.bin"}) {
        queue.QueueFile(true, true, name, wxString(), CLocalPath(wxS("/tmp/in/")), CServerPath(wxS("/pub/")), server,
                        10);
    }
    queue.FinishQueueing(false);
    const std::vector<std::string> queued = QueuedNames();
    ASSERT_EQ(queue.GetFileCount(), 2);

    chosen_ = ks::test::MakeTempDir("export") + "/Kestrelon.xml";
    Run("ID_EXPORT", "Export settings", {"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}, "export-all");
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}));
    EXPECT_EQ(titles_, (std::vector<std::string>{"Select file for exported data"}));
    TiXmlDocument exported;
    ASSERT_TRUE(exported.LoadFile(chosen_.c_str()));
    std::vector<std::string> children;
    // The order of the root's children must be sites, then settings, then queue.
    for (TiXmlElement* e = exported.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        children.push_back(e->Value());
    }
    EXPECT_EQ(children, (std::vector<std::string>{"Servers", "Settings", "Queue"}));
    TiXmlElement* queuedServer = exported.RootElement()->FirstChildElement("Queue")->FirstChildElement("Server");
    ASSERT_NE(queuedServer, nullptr);
    EXPECT_EQ(queuedServer->FirstChildElement("Pass"), nullptr) << "the queue part holds no password";
    // The exported file is readable and writable by the owner only.
    EXPECT_EQ(ks::test::Mode(chosen_), 0600u);

    // Everything gone here, then imported back.
    queue.RemoveAllItems();
    std::filesystem::remove(SettingsFile("sitemanager"));
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 2);
    // Records the boxes shown during the import; the last one must be the confirmation.
    ks::test::MessageBoxRecorder recorder;
    titles_.clear();
    Run("ID_IMPORT", "Import settings", {"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}, "import-all");
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}));
    EXPECT_EQ(titles_, (std::vector<std::string>{"Select file to import settings from"}));
    EXPECT_EQ(QueuedNames(), queued);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_NUMTRANSFERS), 5);
    TiXmlDocument sites;
    ASSERT_TRUE(sites.LoadFile(SettingsFile("sitemanager").c_str()));
    EXPECT_EQ(GetTextElement(sites.RootElement()->FirstChildElement("Servers")->FirstChildElement("Server"), "Name"),
              wxS("Alpha"));
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes.back().text, "The selected categories have been imported.");

    // A file with only the queue offers only the queue.
    const std::string queueOnly = ks::test::MakeTempDir("queue-only") + "/queue.xml";
    // A new document whose root holds only a copy of the exported Queue element. InsertEndChild
    // copies it, so `exported` is unchanged.
    TiXmlDocument only;
    only.LinkEndChild(new TiXmlElement("Kestrelon3"))->ToElement()->InsertEndChild(
        *exported.RootElement()->FirstChildElement("Queue"));
    ASSERT_TRUE(only.SaveFile(queueOnly.c_str()));
    chosen_ = queueOnly;
    Run("ID_IMPORT", "Import settings", {"ID_QUEUE"}, "import-queue");
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_QUEUE"}));
    // The two imported files are added to the two already queued, making four.
    EXPECT_EQ(queue.GetFileCount(), 4);
}

}  // namespace

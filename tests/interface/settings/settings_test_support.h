#pragma once

// The settings dialog on a real display for gui tests: the options store on
// the test's own settings directory, an engine context, the settings
// layouts, and a main window that records the pane layouts the dialog asks
// it to show.

#include "engine/kestrelon_engine_context.h"
#include "engine/local/local_path.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/theme_provider.h"
#include "interface/settings/options_page.h"
#include "interface/settings/settings_dialog.h"
#include "interface/settings/settings_dialog_frame.h"

#include "dialog_driver.h"
#include "gui_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "support/test_environment.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ks::test {

// A main window as the settings dialog sees it.
class RecordingSettingsFrame final : public wxFrame, public CSettingsDialogFrame
{
public:
    RecordingSettingsFrame() : wxFrame(nullptr, wxID_ANY, wxS("Kestrelon"), wxPoint(0, 0), wxSize(400, 300)) {}

    wxWindow* GetFrameWindow() override { return this; }
    void UpdateLayout(int layout, int swap, int messageLogPosition) override
    {
        layouts.push_back({layout, swap, messageLogPosition});
    }

    std::vector<std::array<int, 3>> layouts;
};

class SettingsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        LoadSettingsResources();
        COptions::Create(CLocalPath());
        // The settings files beside "kestrelon.xml" in the test's settings directory.
        const wxString settings = COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
        settingsDir_ = settings.utf8_string();
        previous_ = SetSettingsLocations({[settings](const wxString& kind) { return settings + kind + ".xml"; }, {}});
        context_ = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
        // The themes of the source tree for the themes page.
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(SourceDir() + "/resources/")); });
        frame_ = new RecordingSettingsFrame;
        frame_->Show();
    }
    void TearDown() override
    {
        frame_->Destroy();
        PumpOnce();
        context_.reset();
        CThemeProvider::SetResourceDirSource({});
        COptions::Destroy();
        SetSettingsLocations(previous_);
    }

    static void LoadSettingsResources()
    {
        static bool loaded = false;
        if (loaded) {
            return;
        }
        loaded = true;
        for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/resources/xrc")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("settings", 0) == 0 && entry.path().extension() == ".xrc") {
                GuiSession::LoadResources(entry.path().string());
            }
        }
    }

    XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // Every page of the tree, "depth:title", in order (the updates page
    // while update checks are allowed).
    static std::vector<std::string> AllPageEntries()
    {
        return {"0:Connection", "1:FTP", "2:Active mode", "2:Passive mode", "2:FTP Proxy", "1:SFTP",
                "1:Generic proxy", "0:Transfers", "1:File Types", "1:File exists action", "0:Interface",
                "1:Themes", "1:Date/time format", "1:Filesize format", "1:File lists", "0:Language",
                "0:File editing", "1:Filetype associations", "0:Updates", "0:Logging", "0:Debug"};
    }

    // The tree entries as "level:title", in tree order (GUI thread).
    static std::vector<std::string> TreeEntries(const CSettingsDialog& dialog)
    {
        std::vector<std::string> entries;
        auto* tree = XRCCTRL(dialog, "ID_TREE", wxTreeCtrl);
        std::function<void(wxTreeItemId, int)> walk = [&](wxTreeItemId parent, int level) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
                 child = tree->GetNextChild(parent, cookie)) {
                entries.push_back(std::to_string(level) + ":" + tree->GetItemText(child).utf8_string());
                walk(child, level + 1);
            }
        };
        walk(tree->GetRootItem(), 0);
        return entries;
    }

    // Selects the page of the tree entry titled `title` (GUI thread).
    static void SelectPage(const CSettingsDialog& dialog, const std::string& title)
    {
        auto* tree = XRCCTRL(dialog, "ID_TREE", wxTreeCtrl);
        std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId parent) -> wxTreeItemId {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
                 child = tree->GetNextChild(parent, cookie)) {
                if (tree->GetItemText(child).utf8_string() == title) {
                    return child;
                }
                if (wxTreeItemId found = find(child); found.IsOk()) {
                    return found;
                }
            }
            return wxTreeItemId();
        };
        const wxTreeItemId item = find(tree->GetRootItem());
        if (!item.IsOk()) {
            throw std::runtime_error("no settings page " + title);
        }
        tree->SelectItem(item);
    }

    // The title of the selected tree entry (GUI thread).
    static std::string SelectedPage(const CSettingsDialog& dialog)
    {
        auto* tree = XRCCTRL(dialog, "ID_TREE", wxTreeCtrl);
        const wxTreeItemId item = tree->GetSelection();
        return item.IsOk() ? tree->GetItemText(item).utf8_string() : std::string();
    }

    // Waits (user thread) until `condition` holds on the GUI thread; false
    // when it still does not after 20 seconds.
    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Polled, not spun: asking the GUI thread back to back floods its
        // queue and slows the very events the test waits for.
        return ks::test::PollUntil([&] { return AskGui<bool>(condition); }, timeout);
    }

    // The control of the shown page (pages share names, e.g. the two proxy
    // pages), else of the dialog (GUI thread).
    static wxWindow* Control(const CSettingsDialog& dialog, const std::string& name)
    {
        const int id = ControlId(name);
        wxWindow* page = dialog.GetActivePage();
        wxWindow* control = page ? page->FindWindow(id) : nullptr;
        return control ? control : dialog.FindWindow(id);
    }

    // The control of the page with the XRC panel `panel` (GUI thread).
    static wxWindow* PageControl(const CSettingsDialog& dialog, const std::string& panel, const std::string& name)
    {
        for (wxWindow* page : dialog.FindWindow(XRCID("ID_PAGEPANEL"))->GetChildren()) {
            if (page->GetName() == wxString::FromUTF8(panel)) {
                return page->FindWindow(ControlId(name));
            }
        }
        return nullptr;
    }

    // Shows the page of the tree entry (user thread), and waits until its
    // window is on screen and the GUI loop has run once more, so that the X
    // server knows it before a click.
    void Select(const CSettingsDialog& dialog, const std::string& title)
    {
        OnGuiThread([&dialog, title] { SelectPage(dialog, title); });
        WaitUntil([&] { return SelectedPage(dialog) == title && dialog.GetActivePage()->IsShownOnScreen(); });
        AskGui<bool>([] { return true; });
    }

    // Clicks the middle of the left end of a control of the shown page (user thread).
    void Click(const std::string& window, const CSettingsDialog& dialog, const std::string& name)
    {
        const wxPoint at = AskGui<wxPoint>([&dialog, name] {
            wxWindow* control = Control(dialog, name);
            if (!control) {
                return wxPoint(-1, -1);
            }
            const wxPoint offset = control->GetScreenPosition() - dialog.GetScreenPosition();
            const wxSize size = control->GetSize();
            return wxPoint(offset.x + std::min(size.x / 2, 8), offset.y + size.y / 2);
        });
        if (at.x < 0) {
            throw std::runtime_error("no control " + name);
        }
        Display().Click(window, at.x, at.y);
    }

    // Returns (user thread) once the GUI thread has handled every input
    // event the X server made so far: a round trip to the server queues
    // them in GDK, which dispatches them ahead of the next call from this
    // thread (wxWidgets runs those when GTK is idle). A click sent before
    // has then either had its whole effect or was lost.
    static void SettleInput()
    {
        AskGui<bool>([] {
            gdk_display_sync(gdk_display_get_default());
            return true;
        });
        AskGui<bool>([] { return true; });
    }

    // Clicks a control until `done` holds (user thread). A click that
    // reaches a window GTK has only just mapped can be lost; it is sent
    // again only once the input is settled, so that a slow click is never
    // doubled (a second OK could otherwise close the dialog after a
    // correction, a second click on a check box undo the first).
    void ClickUntil(const std::string& window, const CSettingsDialog& dialog, const std::string& name,
                    const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Click(window, dialog, name);
            SettleInput();
            if (WaitUntil(done, std::chrono::seconds(1))) {
                return;
            }
        }
        throw std::runtime_error("three clicks on " + name + " had no effect");
    }

    // Clicks a radio button until it is checked (user thread).
    void ClickRadio(const std::string& window, const CSettingsDialog& dialog, const std::string& name)
    {
        ClickUntil(window, dialog, name, [&] {
            auto* radio = dynamic_cast<wxRadioButton*>(Control(dialog, name));
            return radio && radio->GetValue();
        });
    }

    // Clicks a check box until it shows `checked` (user thread).
    void ClickCheck(const std::string& window, const CSettingsDialog& dialog, const std::string& name, bool checked)
    {
        ClickUntil(window, dialog, name, [&] {
            auto* box = dynamic_cast<wxCheckBox*>(Control(dialog, name));
            return box && box->GetValue() == checked;
        });
    }

    static bool Enabled(const CSettingsDialog& dialog, const std::string& name)
    {
        wxWindow* control = Control(dialog, name);
        return control && control->IsEnabled();
    }

    // The keyboard focus is in the control (GUI thread).
    static bool Focused(const CSettingsDialog& dialog, const std::string& name)
    {
        wxWindow* control = Control(dialog, name);
        wxWindow* focus = wxWindow::FindFocus();
        return control && focus && (focus == control || control->IsDescendant(focus));
    }

    std::string settingsDir_;
    SettingsLocations previous_;
    std::unique_ptr<CKestrelonEngineContext> context_;
    RecordingSettingsFrame* frame_{};
};

}  // namespace ks::test

/*
 * Sets up a gtest fixture that brings up the settings dialog against a throwaway settings
 * directory. SetUp makes sure the GUI session exists and loads the settings XRC layouts, once per
 * process. It then points the settings locations at a fresh temp dir, creates the global options
 * store and an engine context from it, and shows a RecordingSettingsFrame as the main window.
 * TearDown undoes these steps in reverse and restores the previous locations. The static helpers
 * read and drive the dialog's ID_TREE control.
 */
#pragma once

// The settings dialog on a real display for gui tests: the options store on
// the test's own settings directory, an engine context, the settings
// layouts, and a main window that records the pane layouts the dialog asks
// it to show.

#include "engine/kestrelon_engine_context.h"
#include "engine/local_path.h"
#include "interface/options.h"
#include "interface/settings_dialog.h"
#include "interface/settings_dialog_frame.h"
#include "interface/settings_locations.h"

#include "dialog_driver.h"
#include "gui_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/treectrl.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ks::test {

// A main window as the settings dialog sees it.
class RecordingSettingsFrame final : public wxFrame, public CSettingsDialogFrame
{
public:
    // Parentless, at the origin and a fixed 400x300, so the dialog gets a real shown top-level
    // window to work with.
    RecordingSettingsFrame() : wxFrame(nullptr, wxID_ANY, wxS("Kestrelon"), wxPoint(0, 0), wxSize(400, 300)) {}

    wxWindow* GetFrameWindow() override { return this; }
    // Nothing is applied to the window; each request is only recorded, so tests can compare the
    // list afterwards.
    void UpdateLayout(int layout, int swap, int messageLogPosition) override
    {
        // Stored as {layout, swap, messageLogPosition}, one entry per call in call order, so
        // repeated requests show up as repeated entries.
        layouts.push_back({layout, swap, messageLogPosition});
    }

    std::vector<std::array<int, 3>> layouts;
};

class SettingsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called first so the shared GUI session exists before any resources are loaded or windows
        // are created.
        GuiSession::Get();
        LoadSettingsResources();
        // The trailing slash lets the locator below append the kind directly: a kind K maps to
        // <temp dir>/K.xml.
        const wxString settings = wxString::FromUTF8(MakeTempDir("settings") + "/");
        settingsDir_ = settings.utf8_string();
        // The old locations are kept so TearDown can put them back for later tests.
        previous_ = SetSettingsLocations({[settings](const wxString& kind) { return settings + kind + ".xml"; }, {}});
        // The options store is created after the redirect, and the engine context is built from
        // it. For that reason TearDown resets the context before destroying the options.
        COptions::Create(CLocalPath());
        context_ = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
        frame_ = new RecordingSettingsFrame;
        frame_->Show();
    }
    void TearDown() override
    {
        // wx deletes a destroyed top-level window only later, so one pump lets the frame actually
        // go before the context and options are torn down.
        frame_->Destroy();
        PumpOnce();
        context_.reset();
        COptions::Destroy();
        SetSettingsLocations(previous_);
    }

    static void LoadSettingsResources()
    {
        // Every test's SetUp calls this, but the static flag limits loading to the first call in
        // the process.
        static bool loaded = false;
        if (loaded) {
            return;
        }
        loaded = true;
        for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/resources/xrc")) {
            const std::string name = entry.path().filename().string();
            // rfind(..., 0) == 0 is a prefix test, so only .xrc files whose names start with
            // "settings" are loaded.
            if (name.rfind("settings", 0) == 0 && entry.path().extension() == ".xrc") {
                GuiSession::LoadResources(entry.path().string());
            }
        }
    }

    XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // The tree entries as "level:title", in tree order (GUI thread).
    static std::vector<std::string> TreeEntries(const CSettingsDialog& dialog)
    {
        // Depth-first, each child before its own children, with level 0 for the root's direct
        // children; the root itself is not listed. E.g. a page A with child B gives "0:A", "1:B".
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
        // Returns the first match in depth-first order, so with duplicate titles the earlier one
        // wins; an invalid id means not found.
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
            // Throwing makes a mistyped title fail the test instead of silently leaving the
            // selection as it was.
            throw std::runtime_error("no settings page " + title);
        }
        tree->SelectItem(item);
    }

    // The title of the selected tree entry (GUI thread).
    static std::string SelectedPage(const CSettingsDialog& dialog)
    {
        auto* tree = XRCCTRL(dialog, "ID_TREE", wxTreeCtrl);
        const wxTreeItemId item = tree->GetSelection();
        // An empty string when nothing is selected.
        return item.IsOk() ? tree->GetItemText(item).utf8_string() : std::string();
    }

    std::string settingsDir_;
    SettingsLocations previous_;
    std::unique_ptr<CKestrelonEngineContext> context_;
    // Not owned here: TearDown ends the frame through Destroy.
    RecordingSettingsFrame* frame_{};
};

}  // namespace ks::test

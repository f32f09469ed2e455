// Opening the settings dialog (construction and Create: every page made,
// loaded from the options and wrapped, the dialog fitted) with an empty
// layout cache (the width searched, "layout.xml" written) and with a filled
// one (the width read, one wrap), against the floor in the same run: a bare
// dialog with a tree and the same page panels loaded from the same XRC,
// nothing bound, nothing wrapped. Best of five each. Needs Xvfb (started
// through the test harness).

#include "bench_gui.h"
#include "engine/kestrelon_engine_context.h"
#include "interface/app/wrap_engine.h"
#include "interface/settings/options_page.h"
#include "interface/settings/settings_dialog.h"
#include "interface/settings/settings_dialog_frame.h"
#include "interface/settings/settings_pages.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class BenchFrame final : public wxFrame, public CSettingsDialogFrame
{
public:
    BenchFrame() : wxFrame(nullptr, wxID_ANY, wxS("Kestrelon"), wxPoint(0, 0), wxSize(400, 300)) {}
    wxWindow* GetFrameWindow() override { return this; }
    void UpdateLayout(int, int, int) override {}
};

}  // namespace

int main()
{
    ks::bench::GuiBench gui(1920, 1080);
    wxXmlResource::Get()->InitAllHandlers();
    const std::string resources = ks::test::SourceDir() + "/resources/";
    for (const auto& entry : std::filesystem::directory_iterator(resources + "xrc")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("settings", 0) == 0 && entry.path().extension() == ".xrc" &&
            !wxXmlResource::Get()->Load(wxString::FromUTF8(entry.path().string()))) {
            ks::bench::Fail("cannot load " + name);
        }
    }

    const std::string settings = gui.UseOwnSettingsDir("settings-bench");
    CKestrelonEngineContext context(*COptions::Get());
    auto* frame = new BenchFrame;
    frame->Show();

    auto emptyCache = [&] {
        std::filesystem::remove(settings + "layout.xml");
        CWrapEngine::ClearCache();
        if (!CWrapEngine::LoadCache(CLocalPath(wxString::FromUTF8(resources)), CLocalPath())) {
            ks::bench::Fail("the layout cache did not load");
        }
    };
    wxSize opened;
    auto open = [&] {
        auto dialog = std::make_unique<CSettingsDialog>(context);
        if (!dialog->Create(frame)) {
            ks::bench::Fail("the dialog did not open");
        }
        opened = dialog->GetSize();
    };

    const int before = CWrapEngine::SearchTrials();
    const double cold = ks::bench::BestOfFive(emptyCache, open);
    const int coldTrials = (CWrapEngine::SearchTrials() - before) / 5;
    const int width = CWrapEngine::GetWidthFromCache(wxS("Settings"));
    if (width <= 0) {
        ks::bench::Fail("no width stored");
    }
    const wxSize searched = opened;
    const int trials = CWrapEngine::SearchTrials();
    const double cached = ks::bench::BestOfFive([] {}, open);
    if (CWrapEngine::SearchTrials() != trials || opened != searched) {
        ks::bench::Fail("the cached width was searched again or gave another size");
    }

    // The page panels' names, from the pages themselves.
    std::vector<wxString> panels;
    for (const SettingsPageEntry& entry : SettingsPages()) {
        std::unique_ptr<COptionsPage> page(entry.create());
        panels.push_back(page->GetResourceName());
    }
    const double floor = ks::bench::BestOfFive([] {}, [&] {
        auto dialog = std::make_unique<wxDialog>(frame, wxID_ANY, wxS("Settings"));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        auto* tree = new wxTreeCtrl(dialog.get(), wxID_ANY);
        sizer->Add(tree, 0, wxEXPAND);
        auto* area = new wxPanel(dialog.get());
        sizer->Add(area, 1, wxEXPAND);
        const wxTreeItemId root = tree->AddRoot(wxString());
        for (const wxString& name : panels) {
            tree->AppendItem(root, name);
            if (!wxXmlResource::Get()->LoadPanel(area, name)) {
                ks::bench::Fail("no panel " + name.utf8_string());
            }
        }
        dialog->SetSizerAndFit(sizer);
    });

    std::printf("settings dialog, %zu pages, wrapped to width %d: %dx%d\n", panels.size(), width, searched.x,
                searched.y);
    std::printf("opened, empty layout cache (%2d trials, file written) %8.2f ms   ratio to floor %5.2f\n",
                coldTrials, cold * 1e3, cold / floor);
    std::printf("opened, filled layout cache                        %8.2f ms   ratio to floor %5.2f\n",
                cached * 1e3, cached / floor);
    std::printf("bare dialog with the same panels (floor)           %8.2f ms\n", floor * 1e3);
    return 0;
}

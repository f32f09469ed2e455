// Wrapping a large dialog to a width-to-height ratio of 2: 60 static texts
// of one to four sentences in four notebook pages and six static boxes.
// Searched cold (no width in "layout.xml": the search, then the file
// written), taken from the cache (the file read, one wrap at the stored
// width), and beside them in the same run the floor: one wrap at that
// width with the width known. Then icon lookups through the theme provider
// at each size, against reading and scaling the same PNG file directly.
// Best of five each. Needs Xvfb (started through the test harness).

#include "bench_gui.h"
#include "interface/app/theme_provider.h"
#include "interface/app/wrap_engine.h"

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kSentences[] = {
    "The transfer will resume where it stopped once the server answers again.",
    "Files that already exist in the target directory are handled as the settings say, unless you choose "
    "otherwise for this one.",
    "A connection to https://downloads.example.org/releases/latest?channel=stable&&arch=x86_64 is used to fetch "
    "the list.",
    "Passwords are kept in memory only until the program is closed.",
};

wxString Paragraph(int i)
{
    wxString text;
    for (int s = 0; s <= i % 4; ++s) {
        text += wxString::FromUTF8(kSentences[(i + s) % 4]) + wxS(" ");
    }
    return text + wxString::Format(wxS("(item %d)"), i);
}

// The fixture dialog; nothing of it wrapped yet.
wxDialog* LargeDialog()
{
    auto* dialog = new wxDialog(nullptr, wxID_ANY, wxS("Large fixture"));
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* book = new wxNotebook(dialog, wxID_ANY);
    int item = 0;
    for (int page = 0; page < 4; ++page) {
        auto* panel = new wxPanel(book);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        for (int box = 0; box < (page < 2 ? 2 : 1); ++box) {
            auto* group = new wxStaticBoxSizer(wxVERTICAL, panel, wxString::Format(wxS("Group %d"), box));
            for (int i = 0; i < 6; ++i) {
                group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, Paragraph(item++)), 0, wxALL, 3);
            }
            sizer->Add(group, 0, wxALL | wxEXPAND, 5);
        }
        for (int i = 0; i < 15 - (page < 2 ? 12 : 6); ++i) {
            sizer->Add(new wxStaticText(panel, wxID_ANY, Paragraph(item++)), 0, wxALL, 3);
        }
        panel->SetSizer(sizer);
        book->AddPage(panel, wxString::Format(wxS("Page %d"), page));
    }
    top->Add(book, 1, wxALL | wxEXPAND, 5);
    for (; item < 60; ++item) {
        top->Add(new wxStaticText(dialog, wxID_ANY, Paragraph(item)), 0, wxALL, 3);
    }
    dialog->SetSizerAndFit(top);
    return dialog;
}

}  // namespace

int main()
{
    ks::bench::GuiBench gui(1920, 1080);
    wxInitAllImageHandlers();
    gui.UseOwnSettingsDir("wrap-bench");
    const std::string resources = ks::test::SourceDir() + "/resources/";
    if (!CWrapEngine::LoadCache(CLocalPath(wxString::FromUTF8(resources)), CLocalPath())) {
        ks::bench::Fail("the layout cache did not load");
    }

    CWrapEngine engine;
    wxDialog* dialog = nullptr;
    auto fresh = [&] {
        if (dialog) {
            dialog->Destroy();
            wxTheApp->ProcessPendingEvents();
        }
        dialog = LargeDialog();
    };
    auto wrap = [&] {
        if (!engine.WrapWindowToRatio(dialog, 2.0, wxS("Large fixture"))) {
            ks::bench::Fail("no wrap");
        }
    };

    int trials = 0;
    const double cold = ks::bench::BestOfFive(
        [&] {
            fresh();
            CWrapEngine::ClearCache();
            CWrapEngine::LoadCache(CLocalPath(wxString::FromUTF8(resources)), CLocalPath());
            trials = CWrapEngine::SearchTrials();
        },
        wrap);
    trials = CWrapEngine::SearchTrials() - trials;
    const wxSize searched = dialog->GetSize();
    const wxSize unwrapped = [] {
        wxDialog* plain = LargeDialog();
        const wxSize size = plain->GetSize();
        plain->Destroy();
        return size;
    }();
    const int width = CWrapEngine::GetWidthFromCache(wxS("Large fixture"));
    if (width <= 0) {
        ks::bench::Fail("no width stored");
    }
    const int before = CWrapEngine::SearchTrials();
    const double cached = ks::bench::BestOfFive(fresh, wrap);
    if (CWrapEngine::SearchTrials() != before || dialog->GetSize() != searched) {
        ks::bench::Fail("the cached width was searched again or gave another size");
    }
    const double floor = ks::bench::BestOfFive(fresh, [&] {
        dialog->GetSizer()->Layout();
        engine.WrapRecursive(dialog, dialog->GetSizer(), width);
        dialog->GetSizer()->Layout();
        dialog->Fit();
    });
    dialog->Destroy();

    std::printf("WrapToRatio, 60 texts in 4 notebook pages and 6 boxes, %dx%d unwrapped; ratio 2 -> width %d, %dx%d\n",
                unwrapped.x, unwrapped.y, width, searched.x, searched.y);
    std::printf("searched cold (%2d trials, file written)   %8.2f ms   ratio to floor %6.1f\n", trials, cold * 1e3,
                cold / floor);
    std::printf("taken from the cache (file read)          %8.2f ms   ratio to floor %6.1f\n", cached * 1e3,
                cached / floor);
    std::printf("one wrap at the known width (floor)       %8.2f ms\n", floor * 1e3);

    // Icons: the theme provider keeps no bitmaps, so each of its lookups
    // reads the file again; the floor reads the file it ends up with, by
    // path. The framework's art cache, in front of every provider, keeps
    // what it was given: its column is a lookup after the first.
    CThemeProvider::SetResourceDirSource([&] { return CLocalPath(wxString::FromUTF8(resources)); });
    auto* provider = new CThemeProvider;
    const char* const ids[] = {"ART_FOLDER", "ART_FILE", "ART_SERVER", "ART_BOOKMARK", "ART_KESTRELON"};
    const int rounds = 200;
    std::printf("\nicon lookups, 5 icons x %d rounds, per lookup (theme \"%s\")\n", rounds,
                COptions::Get()->GetStringOption(OPTION_THEME).utf8_string().c_str());
    std::printf("size  provider us  direct us  ratio  framework us  file\n");
    for (int size : {16, 20, 24, 32, 40, 48}) {
        const wxSize want(size, size);
        // The file the provider serves this size from.
        std::string served;
        for (const wxString& folder : CThemeProvider::GetSearchDirs(want)) {
            const std::string path = (CThemeProvider::GetThemePath() + folder).utf8_string() + "folder.png";
            if (std::filesystem::exists(path)) {
                served = path;
                break;
            }
        }
        if (served.empty()) {
            ks::bench::Fail("no folder icon for " + std::to_string(size));
        }
        const double ours = ks::bench::BestOfFive([] {}, [&] {
            for (int r = 0; r < rounds; ++r) {
                for (const char* id : ids) {
                    if (!provider->CreateBitmap(id, wxART_OTHER, want).IsOk()) {
                        ks::bench::Fail(std::string("no bitmap for ") + id);
                    }
                }
            }
        });
        const double framework = ks::bench::BestOfFive([] {}, [&] {
            for (int r = 0; r < rounds; ++r) {
                for (const char* id : ids) {
                    if (!wxArtProvider::GetBitmap(id, wxART_OTHER, want).IsOk()) {
                        ks::bench::Fail(std::string("no bitmap for ") + id);
                    }
                }
            }
        });
        std::vector<wxString> paths;
        for (const char* id : ids) {
            wxString file = wxString::FromUTF8(served);
            file.Replace(wxS("folder.png"), wxString::FromUTF8(id + 4).Lower() + wxS(".png"));
            paths.push_back(file);
        }
        const double direct = ks::bench::BestOfFive([] {}, [&] {
            for (int r = 0; r < rounds; ++r) {
                for (const wxString& path : paths) {
                    wxImage image(path, wxBITMAP_TYPE_PNG);
                    if (image.GetWidth() != size) {
                        image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
                    }
                    if (!wxBitmap(image).IsOk()) {
                        ks::bench::Fail("no direct bitmap");
                    }
                }
            }
        });
        const double lookups = rounds * 5.0;
        std::printf("%4d  %11.1f  %9.1f  %5.2f  %12.2f  %s\n", size, ours / lookups * 1e6, direct / lookups * 1e6,
                    ours / direct, framework / lookups * 1e6, served.substr(resources.size()).c_str());
    }
    wxArtProvider::Delete(provider);
    return 0;
}

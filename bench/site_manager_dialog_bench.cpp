// The Site Manager on a large "sitemanager" file: 5,000 sites in 200
// folders (20 at the top level, each with 9 subfolders, 25 sites in every
// folder, every tenth site with two bookmarks, all folders expanded). Times
// the opening, from making the dialog until its tree has been drawn in the
// modal loop (the first opening, which wraps the dialog and stores its
// layout, apart), and OK, which stores the selected entry and writes the
// whole tree back to the file. Beside them in the same run: the sites
// store's own load of the same file (the floor of any opening), the store's
// load and save of the unchanged document (the floor of OK: the same lock,
// parse, backup and synced write), and a plain wxXmlDocument load and save
// of the same file (buffered, not synced).
// Best of three each. Needs Xvfb (started through the test harness).
//   build/bench/bench/site_manager_dialog_bench

#include "bench_gui.h"
#include "interface/app/theme_provider.h"
#include "interface/sites/site_manager_dialog.h"
#include "interface/sites/sites_file.h"
#include "interface/sites_test_support.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using ks::bench::Clock;
using ks::bench::Fail;
using ks::bench::Seconds;

std::string Site(int n)
{
    std::string s = "<Server><Host>host" + std::to_string(n) +
                    ".example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>user" +
                    std::to_string(n) + "</User><Logontype>2</Logontype><Comments>site number " +
                    std::to_string(n) + "</Comments>Site " + std::to_string(n);
    if (n % 10 == 0) {
        for (int b = 0; b < 2; ++b) {
            s += "<Bookmark><Name>Bookmark " + std::to_string(b) + "</Name><LocalDir>/home/u/" + std::to_string(b) +
                 "/</LocalDir><RemoteDir>1 0 3 srv 1 " + std::to_string(b) + "</RemoteDir></Bookmark>";
        }
    }
    return s + "</Server>";
}

std::string MakeSites(int& folders, int& sites)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Servers>";
    folders = 0;
    sites = 0;
    auto addSites = [&] {
        for (int i = 0; i < 25; ++i) {
            xml += Site(sites++);
        }
    };
    for (int top = 0; top < 20; ++top) {
        xml += "<Folder expanded=\"1\">Folder " + std::to_string(top);
        ++folders;
        for (int sub = 0; sub < 9; ++sub) {
            xml += "<Folder expanded=\"1\">Subfolder " + std::to_string(sub);
            ++folders;
            addSites();
            xml += "</Folder>";
        }
        addSites();
        xml += "</Folder>";
    }
    return xml + "</Servers></Kestrelon3>\n";
}

template <typename F>
double Best(F f)
{
    return ks::bench::BestOfThree(f);
}

struct Opening
{
    double shown{0};    // from making the dialog until its tree was drawn
    double created{0};  // of which making and filling the dialog
    double ok{0};       // OK until the modal loop was told to end
};

// Opens the dialog as the main window does, waits for its tree to be
// drawn, then presses OK.
Opening OpenAndSave()
{
    Opening figures;
    const auto start = Clock::now();
    auto dialog = std::make_unique<CSiteManagerDialog>();
    if (!dialog->Create(nullptr, nullptr)) {
        Fail("the Site Manager did not open");
    }
    figures.created = Seconds(start);
    // My Sites, 200 folders, 5,000 sites and 1,000 bookmarks.
    if (dialog->GetTree()->GetCount() != 6201) {
        Fail("the tree holds " + std::to_string(dialog->GetTree()->GetCount()) + " items");
    }
    bool drawn = false;
    dialog->GetTree()->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        event.Skip();
        if (drawn) {
            return;
        }
        drawn = true;
        // After the tree's own handler has drawn it.
        dialog->CallAfter([&] {
            figures.shown = Seconds(start);
            wxButton* ok = wxDynamicCast(dialog->FindWindow(wxID_OK), wxButton);
            if (!ok) {
                Fail("no OK button");
            }
            wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
            press.SetEventObject(ok);
            const auto okStart = Clock::now();
            ok->GetEventHandler()->ProcessEvent(press);
            figures.ok = Seconds(okStart);
        });
    });
    if (dialog->ShowModal() != wxID_OK) {
        Fail("OK did not end the dialog");
    }
    dialog.reset();
    wxTheApp->ProcessPendingEvents();
    return figures;
}

}  // namespace

int main()
{
    ks::bench::GuiBench gui(1280, 1024);
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    if (!wxXmlResource::Get()->Load(wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/sitemanager.xrc"))) {
        Fail("cannot load the dialog's layout");
    }
    const auto previousResources = CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    auto* theme = new CThemeProvider;
    {
        ks::test::SitesTestEnvironment env;
        env.DropDefaultsDir();
        int folders = 0;
        int sites = 0;
        const std::string xml = MakeSites(folders, sites);
        env.PutSites(xml);
        const std::string file = env.SitesFile();

        // The first opening wraps the dialog and stores the layout.
        const Opening first = OpenAndSave();
        const size_t written = ks::test::ReadFile(file).size();
        Opening best{1e9, 1e9, 1e9};
        for (int run = 0; run < 3; ++run) {
            const Opening o = OpenAndSave();
            best.shown = std::min(best.shown, o.shown);
            best.created = std::min(best.created, o.created);
            best.ok = std::min(best.ok, o.ok);
        }
        if (ks::test::ReadFile(file).find("Site 4999") == std::string::npos) {
            Fail("the saved file lost sites");
        }

        const double load = Best([] {
            CSitesFile sitesFile('0');
            if (!sitesFile.Load()) {
                Fail("the store cannot load the file");
            }
        });
        const double loadSave = Best([] {
            CSitesFile sitesFile('0');
            if (!sitesFile.Load() || !sitesFile.Save()) {
                Fail("the store cannot load and save the file");
            }
        });
        // Through stdio's buffers: wxXmlDocument's own file streams write
        // a few bytes per system call.
        const double plain = Best([&] {
            wxXmlDocument document;
            wxFFileInputStream in(wxString::FromUTF8(file));
            wxFFileOutputStream out(wxString::FromUTF8(file + ".plain"));
            if (!document.Load(in) || !document.Save(out) || !out.Close()) {
                Fail("wxXmlDocument cannot load and save the file");
            }
        });
        if (!env.boxes.empty()) {
            Fail("a message box: " + env.boxes.front().message);
        }

        std::printf("Site Manager on %d sites in %d folders, %zu bytes as written by OK\n", sites, folders, written);
        std::printf("%-52s %9s %7s\n", "", "ms", "ratio");
        std::printf("%-52s %9.1f\n", "first opening until drawn (wrap and layout stored)", first.shown * 1e3);
        std::printf("%-52s %9.1f %7.2f\n", "opening until drawn", best.shown * 1e3, best.shown / load);
        std::printf("%-52s %9.1f %7.2f\n", "  of which making and filling the dialog", best.created * 1e3,
                    best.created / load);
        std::printf("%-52s %9.1f\n", "sites store's load of the file (floor of opening)", load * 1e3);
        std::printf("%-52s %9.1f %7.2f\n", "OK (store the entry, write the tree)", best.ok * 1e3, best.ok / loadSave);
        std::printf("%-52s %9.1f\n", "sites store's load and save (floor of OK)", loadSave * 1e3);
        std::printf("%-52s %9.1f %7.2f\n", "wxXmlDocument load and save", plain * 1e3, best.ok / plain);
        std::printf("first OK %.1f ms\n", first.ok * 1e3);
    }
    wxArtProvider::Delete(theme);
    CThemeProvider::SetResourceDirSource(previousResources);
    return 0;
}

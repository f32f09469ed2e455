// The sites menu of a large "sitemanager" file: 5,000 sites, 2,000 of them
// in one folder and the rest spread over 30 folders, in shuffled order, built
// by CSiteManager::GetSitesMenu. Beside it, in the same run: the same items
// appended to menus already in order (what any build must pay to GTK),
// and the menu built with the placement probing the menu's own items
// position by position. Then the bookmark names of a site with 50
// bookmarks, against loading the same file alone. Best of three each.
// Needs Xvfb (started through the test harness).

#include "bench_gui.h"
#include "engine/utf16.h"
#include "interface/app/xml_file.h"
#include "interface/sites/site_manager.h"

#include <wx/menu.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Site(const std::string& name, int bookmarks = 0)
{
    std::string s = "<Server><Host>h.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
                    "<Logontype>0</Logontype>" + name;
    for (int i = 0; i < bookmarks; ++i) {
        s += "<Bookmark><Name>bookmark " + std::to_string(i) + "</Name><LocalDir>/l/" + std::to_string(i) +
             "/</LocalDir><RemoteDir>1 0 1 r</RemoteDir></Bookmark>";
    }
    return s + "</Server>";
}

struct Layout
{
    std::string xml;
    std::map<std::string, std::vector<std::string>> folders;  // "" is the top level, names in file order
};

Layout MakeFile()
{
    std::mt19937 random(7);
    std::vector<std::string> big, rest;
    for (int i = 0; i < 2000; ++i) {
        big.push_back("Big site " + std::to_string(random() % 100000));
    }
    for (int i = 0; i < 3000; ++i) {
        rest.push_back("Site " + std::to_string(random() % 100000));
    }
    Layout layout;
    std::string xml = "<Kestrelon3><Servers>";
    xml += "<Folder>Big folder";
    for (const std::string& name : big) {
        xml += Site(name);
        layout.folders["Big folder"].push_back(name);
    }
    xml += "</Folder>";
    for (int f = 0; f < 30; ++f) {
        const std::string folder = "Folder " + std::to_string(f);
        xml += "<Folder>" + folder;
        for (int i = f * 60; i < f * 60 + 60; ++i) {
            xml += Site(rest[i]);
            layout.folders[folder].push_back(rest[i]);
        }
        xml += "</Folder>";
    }
    for (size_t i = 1800; i < rest.size(); ++i) {
        xml += Site(rest[i], i == 1800 ? 50 : 0);
        layout.folders[""].push_back(rest[i]);
    }
    layout.xml = xml + "</Servers></Kestrelon3>";
    return layout;
}

// Items appended in sorted order: the floor of any build.
wxMenu* BuildPresorted(const Layout& layout)
{
    auto sorted = [](std::vector<std::string> names) {
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return CompareUtf16NoCase(wxString::FromUTF8(a), wxString::FromUTF8(b)) < 0;
        });
        return names;
    };
    auto* root = new wxMenu;
    std::vector<std::string> top;
    for (const auto& [folder, names] : layout.folders) {
        if (!folder.empty()) {
            top.push_back(folder);
        }
    }
    for (const std::string& name : sorted(layout.folders.at(""))) {
        top.push_back(name);
    }
    for (const std::string& entry : sorted(top)) {
        const auto it = layout.folders.find(entry);
        if (it == layout.folders.end()) {
            root->Append(wxID_ANY, wxString::FromUTF8(entry));
            continue;
        }
        auto* sub = new wxMenu;
        for (const std::string& name : sorted(it->second)) {
            sub->Append(wxID_ANY, wxString::FromUTF8(name));
        }
        root->AppendSubMenu(sub, wxString::FromUTF8(entry));
    }
    return root;
}

// Each item placed by probing the menu's labels position by position.
void InsertProbing(wxMenu* menu, const wxString& name, wxMenu* sub)
{
    size_t pos = 0;
    const size_t count = menu->GetMenuItemCount();
    while (pos < count &&
           CompareUtf16NoCase(wxMenuItem::GetLabelText(menu->FindItemByPosition(pos)->GetItemLabel()), name) <= 0) {
        ++pos;
    }
    menu->Insert(pos, new wxMenuItem(menu, wxID_ANY, name, wxString(), wxITEM_NORMAL, sub));
}

wxMenu* BuildProbing(const Layout& layout)
{
    auto* root = new wxMenu;
    for (const auto& [folder, names] : layout.folders) {
        wxMenu* target = root;
        if (!folder.empty()) {
            target = new wxMenu;
        }
        for (const std::string& name : names) {
            InsertProbing(target, wxString::FromUTF8(name), nullptr);
        }
        if (!folder.empty()) {
            InsertProbing(root, wxString::FromUTF8(folder), target);
        }
    }
    return root;
}

template <typename F>
double Best(F f)
{
    return ks::bench::BestOfThree(f);
}

}  // namespace

int main()
{
    ks::bench::GuiBench gui(800, 600);
    const std::string dir = gui.UseOwnSettingsDir("sites-bench");
    const Layout layout = MakeFile();
    {
        CXmlFile file(wxString::FromUTF8(dir + "sitemanager.xml"));
        if (!file.ParseData(layout.xml.c_str()) || !file.Save(false)) {
            ks::bench::Fail("cannot write the sites file");
        }
    }

    size_t items = 0;
    const double ours = Best([&] {
        std::unique_ptr<wxMenu> menu(CSiteManager::GetSitesMenu());
        items = menu->GetMenuItemCount();
    });
    CSiteManager::ClearIdMap();
    const double floor = Best([&] { std::unique_ptr<wxMenu> menu(BuildPresorted(layout)); });
    const double probing = Best([&] { std::unique_ptr<wxMenu> menu(BuildProbing(layout)); });

    std::vector<wxString> names;
    const wxString site = wxString::FromUTF8("0/" + layout.folders.at("").front());
    const double bookmarks = Best([&] {
        names.clear();
        if (!CSiteManager::GetBookmarks(site, names)) {
            ks::bench::Fail("no bookmarks");
        }
    });
    const double load = Best([&] {
        CXmlFile file(wxString::FromUTF8(dir + "sitemanager.xml"));
        if (!file.Load(true)) {
            ks::bench::Fail("cannot load");
        }
    });

    std::printf("sites menu, 5,000 sites (2,000 in one folder), %zu top-level items\n", items);
    std::printf("GetSitesMenu (load, walk, sorted insertion)   %7.3f s\n", ours);
    std::printf("presorted items appended (floor)              %7.3f s   ratio %.2f\n", floor, ours / floor);
    std::printf("placement probing the menu's items            %7.3f s   ratio %.2f\n", probing, ours / probing);
    std::printf("GetBookmarks, site with %zu bookmarks          %7.3f s\n", names.size(), bookmarks);
    std::printf("loading the file alone                        %7.3f s   ratio %.2f\n", load, bookmarks / load);
    return 0;
}

/*
 * Supplies the application's icons and animations to the wxWidgets art provider stack from a theme
 * folder under the resource directory, and lists the installed themes, their data and their sizes.
 * The constructor pushes the provider and resolves the theme path from the theme option;
 * OnOptionsChanged resolves it again. Each lookup tries size folders in the theme, then the same
 * folders in the resource root. The first provider constructed is the one Get() returns until it
 * is destroyed.
 */
#include "interface/app/theme_provider.h"

#include "interface/app/kestrelon_app.h"
#include "interface/app/options.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// Set only by the first live provider and cleared only by that same provider's destructor.
CThemeProvider* g_provider = nullptr;

CThemeProvider::ResourceDirSource& ResourceSource()
{
    static CThemeProvider::ResourceDirSource source;
    return source;
}

wxString ResourceDir()
{
    if (ResourceSource()) {
        return ResourceSource()().GetPath();
    }
    // dynamic_cast gives null when there is no application object or it is not CKestrelonApp; the
    // resource directory is then empty.
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        return app->GetResourceDir().GetPath();
    }
    return wxString();
}

wxString SizeFolder(int width)
{
    return wxString::Format(wxS("%dx%d/"), width, width);
}

bool HasThemeFile(const wxString& dir)
{
    return wxFileName::FileExists(dir + wxS("theme.xml"));
}

// The directories searched for a size: the theme's, then the resources'.
std::vector<wxString> SearchPaths(const wxString& themePath, const wxSize& size)
{
    std::vector<wxString> paths;
    const std::vector<wxString> folders = CThemeProvider::GetSearchDirs(size);
    // Theme folders come before resource folders. When the theme path is the resource root itself,
    // the last fallback of GetThemePath, each folder appears twice.
    for (const wxString& base : {themePath, ResourceDir()}) {
        for (const wxString& folder : folders) {
            paths.push_back(base + folder);
        }
    }
    return paths;
}

wxString FileNameFor(const wxArtID& id, const wxString& extension)
{
    // Drops the four-character "ART_" prefix that the callers check for, and lowercases the rest:
    // "ART_FOLDER" gives "folder.png".
    return id.Mid(4).Lower() + extension;
}

TiXmlElement* LoadTheme(CXmlFile& file, const wxString& theme)
{
    // The theme name is relative to the resource directory and ends in a slash, as GetThemes
    // returns it; the empty theme means the root's own theme.xml.
    file.SetFileName(ResourceDir() + theme + wxS("theme.xml"));
    TiXmlElement* root = file.Load(true);
    return root ? root->FirstChildElement("Theme") : nullptr;
}

}  // namespace

CThemeProvider::CThemeProvider()
{
    wxArtProvider::Push(this);
    m_themePath = GetThemePath();
    // Registering for the theme option is what makes OnOptionsChanged run when that option
    // changes.
    RegisterOption(OPTION_THEME);
    if (!g_provider) {
        g_provider = this;
    }
}

CThemeProvider::~CThemeProvider()
{
    if (g_provider == this) {
        g_provider = nullptr;
    }
}

CThemeProvider* CThemeProvider::Get()
{
    return g_provider;
}

CThemeProvider::ResourceDirSource CThemeProvider::SetResourceDirSource(ResourceDirSource source)
{
    std::swap(ResourceSource(), source);
    return source;
}

wxString CThemeProvider::GetThemePath()
{
    const wxString resources = ResourceDir();
    // The option's value is appended as it is, so it must be a folder name ending in a slash. A
    // folder without theme.xml falls back to "opencrystal/", then to the resource root.
    wxString candidate = resources + COptions::Get()->GetStringOption(OPTION_THEME);
    if (HasThemeFile(candidate)) {
        return candidate;
    }
    candidate = resources + wxS("opencrystal/");
    if (HasThemeFile(candidate)) {
        return candidate;
    }
    return resources;
}

std::vector<wxString> CThemeProvider::GetSearchDirs(const wxSize& size)
{
    static const int fixed[] = {48, 32, 24, 20, 16};
    const int width = size.GetWidth();
    // Width 24 gives 24x24/, 32x32/, 48x48/, 20x20/ and 16x16/. Width 40 is not in the table, but
    // its own 40x40/ still comes first, then 48, 32, 24, 20 and 16.
    std::vector<wxString> dirs{SizeFolder(width)};
    // Larger sizes first, nearest first; then smaller ones, nearest first.
    for (auto it = std::rbegin(fixed); it != std::rend(fixed); ++it) {
        if (*it > width) {
            dirs.push_back(SizeFolder(*it));
        }
    }
    for (int s : fixed) {
        if (s < width) {
            dirs.push_back(SizeFolder(s));
        }
    }
    return dirs;
}

wxBitmap CThemeProvider::CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize& size)
{
    if (!id.StartsWith(wxS("ART_"))) {
        return wxNullBitmap;
    }
    const wxString file = FileNameFor(id, wxS(".png"));
    // Silences wx logging for the scope, so a missing or broken file shows no error while the
    // candidates are tried.
    wxLogNull noLog;
    for (const wxString& dir : SearchPaths(m_themePath, size)) {
        const wxString path = dir + file;
        if (!wxFileName::FileExists(path)) {
            continue;
        }
        wxImage image(path, wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) {
            continue;
        }
        if (image.HasMask() && !image.HasAlpha()) {
            image.InitAlpha();
        }
        // Rescales only when both dimensions were requested; -1 in either keeps the file's own
        // size.
        if (size.x != -1 && size.y != -1 && image.GetSize() != size) {
            image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
        }
        return wxBitmap(image);
    }
    return wxNullBitmap;
}

wxAnimation CThemeProvider::CreateAnimation(const wxArtID& id, const wxSize& size)
{
    wxAnimation animation;
    if (!id.StartsWith(wxS("ART_"))) {
        return animation;
    }
    const wxString file = FileNameFor(id, wxS(".gif"));
    wxLogNull noLog;
    for (const wxString& dir : SearchPaths(m_themePath, size)) {
        // The first existing file that loads wins. When none does, a fresh animation is returned,
        // not one left over from a failed load.
        if (wxFileName::FileExists(dir + file) && animation.LoadFile(dir + file)) {
            return animation;
        }
    }
    return wxAnimation();
}

std::vector<wxString> CThemeProvider::GetThemes()
{
    std::vector<wxString> themes;
    const wxString resources = ResourceDir();
    if (HasThemeFile(resources)) {
        // The empty entry stands for a theme in the resource root itself.
        themes.emplace_back();
    }
    wxLogNull noLog;
    wxDir dir;
    if (resources.empty() || !dir.Open(resources)) {
        return themes;
    }
    wxString name;
    // Directory names come back without a slash; the appended slash matches what GetThemePath and
    // LoadTheme expect.
    for (bool found = dir.GetFirst(&name, wxString(), wxDIR_DIRS); found; found = dir.GetNext(&name)) {
        if (HasThemeFile(resources + name + wxS("/"))) {
            themes.push_back(name + wxS("/"));
        }
    }
    return themes;
}

bool CThemeProvider::GetThemeData(const wxString& theme, wxString& name, wxString& author, wxString& mail)
{
    CXmlFile file;
    TiXmlElement* element = LoadTheme(file, theme);
    if (!element) {
        return false;
    }
    name = GetTextElement(element, "Name");
    author = GetTextElement(element, "Author");
    mail = GetTextElement(element, "Mail");
    return true;
}

std::vector<wxString> CThemeProvider::GetThemeSizes(const wxString& theme)
{
    std::vector<wxString> sizes;
    CXmlFile file;
    TiXmlElement* element = LoadTheme(file, theme);
    if (!element) {
        return sizes;
    }
    for (TiXmlElement* size = element->FirstChildElement("size"); size; size = size->NextSiblingElement("size")) {
        const wxString text = GetTextElement(size);
        if (!text.empty()) {
            sizes.push_back(text);
        }
    }
    return sizes;
}

std::vector<std::unique_ptr<wxBitmap>> CThemeProvider::GetAllImages(const wxString& theme, const wxSize& size)
{
    std::vector<std::unique_ptr<wxBitmap>> images;
    const wxString base = ResourceDir() + theme + (theme.empty() || theme.EndsWith(wxS("/")) ? wxS("") : wxS("/"));
    wxString path = base + SizeFolder(size.x);
    if (!wxDir::Exists(path)) {
        // Falls back when the exact folder is missing: 20 gives 32x32/, while 40 and 64 both give
        // 48x48/.
        path = base + SizeFolder(size.x <= 16 ? 16 : size.x <= 32 ? 32 : 48);
    }
    wxLogNull noLog;
    wxDir dir;
    if (!wxDir::Exists(path) || !dir.Open(path)) {
        return images;
    }
    wxString name;
    for (bool found = dir.GetFirst(&name, wxS("*.png"), wxDIR_FILES | wxDIR_HIDDEN); found;
         found = dir.GetNext(&name)) {
        // 13 is the length of "_disabled.png"; disabled variants are left out.
        if (name.size() >= 13 && name.Right(13) == wxS("_disabled.png")) {
            continue;
        }
        auto bitmap = std::make_unique<wxBitmap>();
        if (bitmap->LoadFile(path + name, wxBITMAP_TYPE_PNG) && bitmap->IsOk()) {
            images.push_back(std::move(bitmap));
        }
    }
    return images;
}

wxSize CThemeProvider::GetIconSize(int sizeClass)
{
    const int small = wxSystemSettings::GetMetric(wxSYS_SMALLICON_X);
    const int normal = wxSystemSettings::GetMetric(wxSYS_ICON_X);
    int edge;
    switch (sizeClass) {
    // Class 1 is one and a half times the small metric (16 gives 24), class 3 one and a half times
    // the normal one, and any unknown class gets the small size. A metric that is not positive
    // falls back to 24, 32, 48 or 16.
    case 1: edge = small > 0 ? small + small / 2 : 24; break;
    case 2: edge = normal > 0 ? normal : 32; break;
    case 3: edge = normal > 0 ? normal + normal / 2 : 48; break;
    default: edge = small > 0 ? small : 16; break;
    }
    return wxSize(edge, edge);
}

wxSize CThemeProvider::GetIconSizeForName(const wxString& name)
{
    if (name == wxS("24x24")) {
        return GetIconSize(1);
    }
    if (name == wxS("32x32")) {
        return GetIconSize(2);
    }
    if (name == wxS("48x48")) {
        return GetIconSize(3);
    }
    return GetIconSize(0);
}

void CThemeProvider::OnOptionsChanged(const changed_options_t&)
{
    m_themePath = GetThemePath();
    // Removing and pushing the provider again keeps it at the top of the stack with the new theme
    // path.
    wxArtProvider::Remove(this);
    wxArtProvider::Push(this);
}

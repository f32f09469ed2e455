#pragma once

// The art provider of the client's icons. An icon is asked for by an id
// "ART_<NAME>" and a size; it is the file "<name>.png" (lower case) of the
// active theme's size folder ("24x24/"), else of the nearest other size
// (larger ones first), else of the resources folder's own size folders,
// scaled to the size asked for. Themes are the folders of the resources
// folder that hold a "theme.xml"; option "Theme" names the active one. The
// provider keeps no bitmaps.

#include "engine/local/local_path.h"
#include "engine/option_change_event_handler.h"

#include <wx/animate.h>
#include <wx/artprov.h>

#include <functional>
#include <memory>
#include <vector>

class CThemeProvider final : public wxArtProvider, public COptionChangeEventHandler
{
public:
    // Pushes itself as the topmost art provider; the first one made is the
    // process's provider.
    CThemeProvider();
    ~CThemeProvider() override;

    static CThemeProvider* Get();

    wxAnimation CreateAnimation(const wxArtID& id, const wxSize& size);

    static wxString GetThemePath();
    // Theme folder names ending in "/"; the resources folder's own icons
    // are the empty name.
    static std::vector<wxString> GetThemes();
    static bool GetThemeData(const wxString& theme, wxString& name, wxString& author, wxString& mail);
    static std::vector<wxString> GetThemeSizes(const wxString& theme);
    // Every icon of a theme at one size, unscaled, disabled variants left out.
    static std::vector<std::unique_ptr<wxBitmap>> GetAllImages(const wxString& theme, const wxSize& size);

    // Size classes 0 to 3: small, small and a half, normal, normal and a half.
    static wxSize GetIconSize(int sizeClass);
    // "24x24", "32x32", "48x48": classes 1 to 3; anything else class 0.
    static wxSize GetIconSizeForName(const wxString& name);

    // The size folders searched for a size, in order.
    static std::vector<wxString> GetSearchDirs(const wxSize& size);

    // The resources folder the provider reads; tests replace the
    // application's. An empty function restores it. Returns the previous one.
    using ResourceDirSource = std::function<CLocalPath()>;
    static ResourceDirSource SetResourceDirSource(ResourceDirSource source);

    // Null for ids that do not start with "ART_" (the framework's own).
    wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient& client, const wxSize& size) override;

protected:
    void OnOptionsChanged(const changed_options_t& options) override;

private:
    wxString m_themePath;
};

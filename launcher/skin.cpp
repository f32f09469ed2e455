/*
 * Supplies the window's bitmaps. The background is decoded once, from embedded PNG data, in the
 * constructor. Button pictures are loaded from res on each call, and the icon is rebuilt from
 * embedded data each time.
 */
#include "skin.h"

#include "skin_images.h"

#include <wx/image.h>
#include <wx/log.h>

namespace ks::launcher {

CSkin::CSkin(std::string programDir)
    : programDir_(std::move(programDir))
    , background_(wxBitmap::NewFromPNGData(kBackgroundPng, kBackgroundPngSize))
{
}

wxBitmap CSkin::Picture(const std::string& name) const
{
    const wxString path = wxString::FromUTF8(programDir_ + "/res/" + name);
    // A missing picture leaves the button without one; no message box.
    wxLogNull quiet;
    wxImage image;
    // Checking existence first means a missing file never reaches LoadFile.
    if (!wxFileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_PNG)) {
        return wxBitmap();
    }
    return wxBitmap(image);
}

wxIcon CSkin::Icon()
{
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap::NewFromPNGData(kIconPng, kIconPngSize));
    return icon;
}

}  // namespace ks::launcher

/*
 * Finds a bitmap for a file type from its name alone. ThemeIcon asks GIO for the guessed content
 * type and takes the first of its themed icon names that the art provider resolves. MimeIcon falls
 * back to the framework's MIME database by extension. FileTypeIcon tries them in that order,
 * paints a found icon over the button face colour, and otherwise returns the stock file art.
 */
#include "interface/views/file_type_icon.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/iconloc.h>
#include <wx/mimetype.h>
#include <wx/settings.h>

#include <gio/gio.h>

#include <memory>

namespace {

wxBitmap ThemeIcon(const wxString& fileName, int edge)
{
    const wxScopedCharBuffer utf8 = fileName.utf8_str();
    gboolean uncertain = FALSE;
    // No content is passed, so the guess rests on the name alone; the uncertainty flag is not
    // consulted here.
    gchar* type = g_content_type_guess(utf8.data(), nullptr, 0, &uncertain);
    if (!type) {
        return wxBitmap();
    }
    wxBitmap bitmap;
    if (GIcon* icon = g_content_type_get_icon(type)) {
        if (G_IS_THEMED_ICON(icon)) {
            // The loop stops at the first name the art provider resolves, or at the null entry
            // that ends the list.
            for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name && !bitmap.IsOk();
                 ++name) {
                bitmap = wxArtProvider::GetBitmap(wxString::FromUTF8(*name), wxART_OTHER, wxSize(edge, edge));
            }
        }
        g_object_unref(icon);
    }
    g_free(type);
    return bitmap;
}

wxBitmap MimeIcon(const wxString& fileName)
{
    const wxString ext = wxFileName(fileName).GetExt();
    if (ext.empty()) {
        return wxBitmap();
    }
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(ext));
    wxIconLocation location;
    if (!type || !type->GetIcon(&location) || !location.IsOk()) {
        return wxBitmap();
    }
    wxIcon icon(location);
    return icon.IsOk() ? wxBitmap(icon) : wxBitmap();
}

// Drawn on the button face, as the dialog's background is.
wxBitmap OnButtonFace(const wxBitmap& icon)
{
    wxBitmap bitmap(icon.GetWidth(), icon.GetHeight());
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.DrawBitmap(icon, 0, 0, true);
    // Deselecting the bitmap from the memory DC completes the drawing before the bitmap is handed
    // back.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

wxBitmap FileTypeIcon(const wxString& fileName, int edge)
{
    wxBitmap icon = ThemeIcon(fileName, edge);
    if (!icon.IsOk()) {
        icon = MimeIcon(fileName);
    }
    if (icon.IsOk()) {
        return OnButtonFace(icon);
    }
    return wxArtProvider::GetBitmap(wxS("ART_FILE"), wxART_OTHER, wxSize(edge, edge));
}

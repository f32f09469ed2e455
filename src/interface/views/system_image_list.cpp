/*
 * Keeps one process-wide 16-pixel wxImageList in a singleton made on first use, and hands its
 * indices to CSystemImageList objects. A key says what an image is for: a GIO content type, one of
 * the two folder keys, or "theme:" plus an icon name. IndexOfType loads each key's bitmap from the
 * icon theme once and caches its index, and LinkVariant caches one marked copy per base index.
 * GetIconIndex turns an icon type and a file name into a key, and the module destroys the
 * singleton when the GUI shuts down.
 */
#include "interface/views/system_image_list.h"

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/module.h>

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kIconSize = 16;

// Content-type keys of the two folder icons.
const char* const kFolderKey = "inode/directory";
// LoadIcon matches both folder keys before it asks GIO; for the open one it tries "folder-open"
// first.
const char* const kOpenFolderKey = "inode/directory;open";
// Prefix of the keys of icons named directly.
const std::string kThemeKey = "theme:";

// The link mark: a small boxed arrow in the lower left corner.
const char* const kLinkMark[] = {
    "#######",
    "#..####",
    "#...###",
    "#..#.##",
    "#.#...#",
    "##....#",
    "#######",
};

class SharedImages final
{
public:
    // Every caller shares this instance, its list and both caches.
    static SharedImages& Get()
    {
        if (!instance_) {
            instance_ = new SharedImages;
        }
        return *instance_;
    }

    // Called from the module's OnExit; deleting the instance frees the image list and both caches.
    static void Destroy()
    {
        delete instance_;
        instance_ = nullptr;
    }

    wxImageList* List() { return &list_; }

    // A hit returns the recorded index; a miss loads the icon, appends it and records its index. A
    // key whose icon failed is cached too, with its fallback image, so it is never looked up
    // again.
    int IndexOfType(const std::string& key)
    {
        auto it = byType_.find(key);
        if (it != byType_.end()) {
            return it->second;
        }
        ++lookups_;
        const int index = list_.Add(LoadIcon(key));
        byType_.emplace(key, index);
        return index;
    }

    // The marked copy is made once per base index and appended to the list, so its index differs
    // from the base.
    int LinkVariant(int index)
    {
        auto it = linkVariants_.find(index);
        if (it != linkVariants_.end()) {
            return it->second;
        }
        wxImage image = list_.GetBitmap(index).ConvertToImage();
        // The mark sets alpha per pixel, so an image without an alpha channel gets one first.
        if (!image.HasAlpha()) {
            image.InitAlpha();
        }
        // The mark fills a 7 by 7 block at the bottom left, for a 16-pixel image rows 9 to 15 and
        // columns 0 to 6; the width and row checks clip it on images smaller than 7 pixels.
        const int top = image.GetHeight() - 7;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7 && x < image.GetWidth(); ++x) {
                // '#' cells become opaque black and all others opaque white, so the mark covers
                // whatever the icon had there, transparent pixels included.
                const unsigned char v = kLinkMark[y][x] == '#' ? 0 : 255;
                if (top + y >= 0) {
                    image.SetRGB(x, top + y, v, v, v);
                    image.SetAlpha(x, top + y, 255);
                }
            }
        }
        const int variant = list_.Add(wxBitmap(image));
        linkVariants_.emplace(index, variant);
        return variant;
    }

    // Counts IndexOfType misses only; link variants are not counted.
    int lookups_{};

private:
    SharedImages() : list_(kIconSize, kIconSize, false, 0) {}

    static wxBitmap ThemeBitmap(const char* name)
    {
        return wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_LIST, wxSize(kIconSize, kIconSize));
    }

    // The first name of the type's icon that the theme has.
    static wxBitmap LoadIcon(const std::string& key)
    {
        wxBitmap bitmap;
        // A theme key asks for the named icon and falls back to the folder icon; "theme:user-home"
        // asks for "user-home".
        if (key.compare(0, kThemeKey.size(), kThemeKey) == 0) {
            bitmap = ThemeBitmap(key.c_str() + kThemeKey.size());
            if (!bitmap.IsOk()) {
                bitmap = ThemeBitmap("folder");
            }
        }
        else if (key == kFolderKey || key == kOpenFolderKey) {
            if (key == kOpenFolderKey) {
                bitmap = ThemeBitmap("folder-open");
            }
            if (!bitmap.IsOk()) {
                bitmap = ThemeBitmap("folder");
            }
        }
        else if (GIcon* icon = g_content_type_get_icon(key.c_str())) {
            if (G_IS_THEMED_ICON(icon)) {
                // The names are tried in the order GIO lists them, and the first that loads wins.
                for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon));
                     name && *name && !bitmap.IsOk(); ++name) {
                    bitmap = ThemeBitmap(*name);
                }
            }
            // g_content_type_get_icon hands over a reference, released here whether or not the
            // icon was themed.
            g_object_unref(icon);
        }
        if (!bitmap.IsOk()) {
            // A type the theme lacks: the generic file icon.
            bitmap = ThemeBitmap("text-x-generic");
        }
        // Without even the generic icon, a fully transparent image still gives the key its own
        // index.
        if (!bitmap.IsOk()) {
            wxImage blank(kIconSize, kIconSize);
            blank.InitAlpha();
            for (int y = 0; y < kIconSize; ++y) {
                for (int x = 0; x < kIconSize; ++x) {
                    blank.SetAlpha(x, y, 0);
                }
            }
            bitmap = wxBitmap(blank);
        }
        // The list holds images of one size only, so an icon of another size is rescaled to 16 by
        // 16.
        if (bitmap.GetWidth() != kIconSize || bitmap.GetHeight() != kIconSize) {
            bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
        }
        return bitmap;
    }

    static SharedImages* instance_;

    wxImageList list_;
    std::map<std::string, int> byType_;
    std::map<int, int> linkVariants_;
};

SharedImages* SharedImages::instance_ = nullptr;

// The images go with the GUI, before the toolkit is shut down.
class SharedImagesModule final : public wxModule
{
public:
    bool OnInit() override { return true; }
    void OnExit() override { SharedImages::Destroy(); }

private:
    wxDECLARE_DYNAMIC_CLASS(SharedImagesModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(SharedImagesModule, wxModule);

// Guesses from the name alone, with no data; a null result becomes application/octet-stream.
std::string GuessedType(const wxString& name)
{
    const wxScopedCharBuffer utf8 = name.utf8_str();
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(utf8.data(), nullptr, 0, &uncertain);
    std::string result = type ? type : "application/octet-stream";
    g_free(type);
    return result;
}

// The file's type by its name and status; the guess from the name when the
// file cannot be asked.
std::string FastType(const wxString& path)
{
    const wxScopedCharBuffer utf8 = path.utf8_str();
    GFile* file = g_file_new_for_path(utf8.data());
    std::string result;
    // The fast content type comes from the name and file status without reading content; a missing
    // or unreadable file gives no info and falls through to the guess.
    if (GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
        if (const char* type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE)) {
            result = type;
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    // The guess uses only the part after the last slash: "/home/a/notes.txt" has its slash at 7,
    // leaving "notes.txt".
    if (result.empty()) {
        const int slash = path.Find('/', true);
        result = GuessedType(slash == wxNOT_FOUND ? path : path.Mid(static_cast<size_t>(slash) + 1));
    }
    return result;
}

}  // namespace

CSystemImageList::CSystemImageList(int size)
{
    // With the default of -1 the object has no list, and its lookups answer -1 until
    // CreateSystemImageList.
    if (size != -1) {
        CreateSystemImageList(size);
    }
}

CSystemImageList::~CSystemImageList() = default;

// The size is ignored, since every object shares the one 16-pixel list, and the call cannot fail.
bool CSystemImageList::CreateSystemImageList(int)
{
    m_pImageList = SharedImages::Get().List();
    return true;
}

int CSystemImageList::GetIconIndex(iconType type, const wxString& fileName, bool physical)
{
    if (!m_pImageList) {
        return -1;
    }
    std::string key;
    if (type == dir) {
        key = kFolderKey;
    }
    else if (type == opened_dir) {
        key = kOpenFolderKey;
    }
    else if (fileName.empty()) {
        key = "application/octet-stream";
    }
    else if (physical) {
        key = FastType(fileName);
        // A local path that turns out to be a directory gets the plain folder icon, as if dir had
        // been asked for.
        if (key == kFolderKey) {
            return GetIconIndex(dir);
        }
    }
    else {
        key = GuessedType(fileName);
    }
    return SharedImages::Get().IndexOfType(key);
}

int CSystemImageList::GetThemeIconIndex(const wxString& name)
{
    if (!m_pImageList) {
        return -1;
    }
    // The prefix keeps theme names apart from content-type keys: "user-home" becomes
    // "theme:user-home".
    return SharedImages::Get().IndexOfType(kThemeKey + name.utf8_string());
}

int CSystemImageList::GetLinkOverlayIndex()
{
    return 1;
}

int CSystemImageList::GetOverlaidIndex(int index, int overlay)
{
    // Any other overlay, a negative index or a missing list returns the index unchanged.
    if (!m_pImageList || index < 0 || overlay != GetLinkOverlayIndex()) {
        return index;
    }
    return SharedImages::Get().LinkVariant(index);
}

// This calls Get, so the shared list is made if it did not exist yet.
int CSystemImageList::ThemeLookupCount()
{
    return SharedImages::Get().lookups_;
}

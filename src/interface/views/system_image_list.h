#pragma once

// The file-type icons of the desktop's icon theme for lists and trees. One
// image list of 16-pixel images serves the whole process; it is filled on
// demand, one image per content type (GIO's guess from a name, or a local
// file's fast content type, which reads no file content), and lives until
// the GUI ends. Controls are given it with SetImageList and never own it.
// GUI thread only.

#include <wx/string.h>

class wxImageList;

class CSystemImageList
{
public:
    enum iconType
    {
        file = 0,
        dir = 1,
        opened_dir = 2
    };

    // With a size, the shared image list is made (CreateSystemImageList).
    explicit CSystemImageList(int size = -1);
    virtual ~CSystemImageList();

    CSystemImageList(const CSystemImageList&) = delete;
    CSystemImageList& operator=(const CSystemImageList&) = delete;

    // Makes the shared list available to this object; true.
    bool CreateSystemImageList(int size);
    wxImageList* GetSystemImageList() { return m_pImageList; }

    // The index of the name's icon, -1 without an image list. Physical: a
    // local file's full path, whose type the file system is asked for (its
    // name and status only); otherwise the type is guessed from the name
    // alone. An empty name gives the generic file or folder icon.
    int GetIconIndex(iconType type, const wxString& fileName = wxString(), bool physical = true);

    // The index of an icon of the theme by its name ("user-home"); the
    // folder icon when the theme lacks it.
    int GetThemeIconIndex(const wxString& name);

    // The overlay that marks links; GetOverlaidIndex turns an image index
    // into its variant with that mark.
    static int GetLinkOverlayIndex();
    // The image of `index` with `overlay` drawn over it (a second image,
    // made once); the index itself for overlay 0 or an invalid index.
    int GetOverlaidIndex(int index, int overlay);

    // How many content types have been looked up in the icon theme so far
    // in this process.
    static int ThemeLookupCount();

protected:
    wxImageList* m_pImageList{};
};

#pragma once

// The Filetype texts of a file list: the desktop's description of the
// content type (GIO), kept per lower-cased extension for the list's
// lifetime. Directories read the kept texts but never add to them, so a
// directory named like a file does not decide the text of that extension's
// files. GUI thread only.

#include <wx/string.h>

#include <map>

class CFileTypeNames
{
public:
    CFileTypeNames();

    // `path`: the local directory holding the entry, whose real file is
    // then asked; empty: the type is guessed from the name alone.
    wxString GetFileTypeName(const wxString& name, bool dir, const wxString& path = wxString());

    // The part after the last dot, lower-cased; empty when the dot is the
    // first or the last character or there is none.
    static wxString Extension(const wxString& name);

private:
    // The desktop's answer; empty when it has none.
    static wxString Describe(const wxString& name, bool dir, const wxString& path);

    std::map<wxString, wxString> m_fileTypeMap;
    wxString m_fileText;
};

/*
 * Produces the Filetype text for an entry. A description already kept for the lower-cased
 * extension comes first. Next is GIO's description of the content type, read from the real file
 * when a local directory is given and guessed from the name otherwise. Last come an "EXT-file"
 * text or the plain "File" text. A found description is kept only for a non-directory with an
 * extension, so later entries of that extension skip GIO.
 */
#include "interface/views/file_type_names.h"

#include "engine/utf16.h"

#include <wx/intl.h>

#include <gio/gio.h>

#include <memory>

namespace {

struct GFreeDeleter
{
    void operator()(gchar* p) const { g_free(p); }
};

struct GObjectDeleter
{
    void operator()(gpointer p) const { g_object_unref(p); }
};

using GText = std::unique_ptr<gchar, GFreeDeleter>;

wxString DescribeType(const char* type)
{
    // An unknown content type yields empty, so the caller uses its own fallback text instead of
    // GIO's description of an unknown type.
    if (!type || g_content_type_is_unknown(type)) {
        return wxString();
    }
    const GText description(g_content_type_get_description(type));
    return description ? wxString::FromUTF8(description.get()) : wxString();
}

}  // namespace

CFileTypeNames::CFileTypeNames()
    : m_fileText(_("File"))
{
}

wxString CFileTypeNames::Extension(const wxString& name)
{
    const size_t dot = name.rfind('.');
    // ".bashrc" has its dot first and "a." has it last, so neither has an extension; "x.tar.GZ"
    // gives "gz".
    if (dot == wxString::npos || dot == 0 || dot + 1 == name.size()) {
        return wxString();
    }
    wxString ext;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        ext += FoldCase(name[i]);
    }
    return ext;
}

wxString CFileTypeNames::GetFileTypeName(const wxString& name, bool dir, const wxString& path)
{
    const wxString ext = Extension(name);
    if (!ext.empty()) {
        if (auto it = m_fileTypeMap.find(ext); it != m_fileTypeMap.end()) {
            return it->second;
        }
    }

    const wxString type = Describe(name, dir, path);
    if (!type.empty()) {
        if (!dir && !ext.empty()) {
            m_fileTypeMap[ext] = type;
        }
        return type;
    }

    if (!ext.empty()) {
        return ext.Upper() + "-" + _("file");
    }
    return m_fileText;
}

wxString CFileTypeNames::Describe(const wxString& name, bool dir, const wxString& path)
{
    if (!path.empty()) {
        // The real file, by its name and status only.
        const wxString full = path == "/" && name.empty() ? path : path + name;
        std::unique_ptr<GFile, GObjectDeleter> file(g_file_new_for_path(full.utf8_str()));
        std::unique_ptr<GFileInfo, GObjectDeleter> info(g_file_query_info(
            file.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        if (info) {
            return DescribeType(g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE));
        }
        return wxString();
    }
    if (dir) {
        return DescribeType("inode/directory");
    }
    gboolean uncertain = FALSE;
    const GText type(g_content_type_guess(name.utf8_str(), nullptr, 0, &uncertain));
    // An uncertain guess gives empty rather than a description that may be wrong.
    if (uncertain) {
        return wxString();
    }
    return DescribeType(type.get());
}

/*
 * Creates an empty file on first request inside a directory that mkdtemp makes, and returns the
 * same path on later calls. The static instance removes both when it is destroyed at program end.
 * Opening with O_CREAT | O_EXCL | O_NOFOLLOW makes the call fail rather than open an existing file
 * or a link.
 */
#include "interface/views/remote/empty_upload_file.h"

#include <wx/intl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TempRoot()
{
    const char* tmp = getenv("TMPDIR");
    std::string root = tmp && *tmp ? tmp : "/tmp";
    // Trailing slashes are dropped so that joining "/kestrelon-empty-XXXXXX" gives no doubled
    // slash; a root of "/" is kept.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

}  // namespace

CEmptyUploadFile::~CEmptyUploadFile()
{
    // The file is unlinked before rmdir, since rmdir only removes an empty directory.
    if (!m_file.empty()) {
        unlink(m_file.c_str());
    }
    if (!m_dir.empty()) {
        rmdir(m_dir.c_str());
    }
}

wxString CEmptyUploadFile::Get(wxString& error)
{
    static CEmptyUploadFile instance;
    if (!instance.m_file.empty()) {
        return wxString::FromUTF8(instance.m_file);
    }
    // If an earlier call made the directory but not the file, the directory is reused.
    if (instance.m_dir.empty()) {
        std::string pattern = TempRoot() + "/kestrelon-empty-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data())) {
            error = wxString::Format(_("Could not create a temporary directory: %s"), wxString(strerror(errno)));
            return wxString();
        }
        instance.m_dir = buffer.data();
    }
    const std::string file = instance.m_dir + "/empty";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd == -1) {
        error = wxString::Format(_("Could not create the empty file: %s"), wxString(strerror(errno)));
        return wxString();
    }
    close(fd);
    instance.m_file = file;
    return wxString::FromUTF8(file);
}

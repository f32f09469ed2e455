/*
 * Decides ASCII or binary mode from the options and the file name. The extension list is decoded
 * into s_asciiExtensions only by ReloadAsciiExtensionList, so name checks use the list as of its
 * last call. Without an options object, the fallbacks make the mode automatic and treat dot files
 * and names without a dot as ASCII.
 */
#include "interface/queue/auto_ascii.h"

#include "engine/utf16.h"
#include "interface/app/options.h"
#include "interface/queue/ascii_extension_list.h"
#include "interface/views/vms_revision.h"

#include <vector>

namespace {

// Read and rebuilt on the GUI thread only.
std::vector<wxString> s_asciiExtensions;

int IntOption(unsigned int option, int fallback)
{
    COptions* options = COptions::Get();
    return options ? options->GetIntOption(option) : fallback;
}

}  // namespace

void ReloadAsciiExtensionList()
{
    COptions* options = COptions::Get();
    s_asciiExtensions = DecodeAsciiExtensionList(options ? options->GetStringOption(OPTION_ASCIIFILES) : wxString());
}

bool IsAsciiRemoteFile(const wxString& name, ServerType serverType)
{
    // A value of 1 forces ASCII, 2 forces binary, and any other value lets the name decide.
    const int mode = IntOption(OPTION_ASCIIBINARY, 0);
    if (mode == 1) {
        return true;
    }
    if (mode == 2) {
        return false;
    }
    return IsAsciiFileName(name, serverType);
}

bool IsAsciiFileName(const wxString& name, ServerType serverType)
{
    const wxString judged = serverType == VMS ? StripVMSRevision(name) : name;
    // A leading dot wins over any later one: ".profile.txt" goes by the dot-file option, not by
    // "txt".
    if (!judged.empty() && judged[0] == '.') {
        return IntOption(OPTION_ASCIIDOTFILE, 1) != 0;
    }
    const size_t dot = judged.rfind('.');
    if (dot == wxString::npos) {
        return IntOption(OPTION_ASCIINOEXT, 1) != 0;
    }
    const wxString extension = judged.Mid(dot + 1);
    // A name ending in "." is binary without consulting the list.
    if (extension.empty()) {
        return false;
    }
    for (const wxString& entry : s_asciiExtensions) {
        if (CompareUtf16NoCase(entry, extension) == 0) {
            return true;
        }
    }
    return false;
}

bool IsAsciiLocalFile(const wxString& localName, ServerType serverType)
{
    const size_t slash = localName.rfind('/');
    return IsAsciiRemoteFile(slash == wxString::npos ? localName : localName.Mid(slash + 1), serverType);
}

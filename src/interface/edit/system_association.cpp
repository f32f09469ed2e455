/*
 * Asks GIO for the default application of a file's content type, guessed from its name, and
 * returns that application's command line. It then checks the command's program locally. The two
 * deleters give the GLib string and the app-info object scoped ownership, so every return path
 * frees them.
 */
#include "interface/edit/system_association.h"

#include "interface/edit/program_lookup.h"

#include <wx/filename.h>

#include <gio/gio.h>

#include <memory>

namespace {

struct GFreeDeleter
{
    void operator()(gchar* p) const { g_free(p); }
};

struct GObjectDeleter
{
    void operator()(GAppInfo* p) const { g_object_unref(p); }
};

}  // namespace

wxString GetSystemAssociation(const wxString& file, bool& program_exists)
{
    // A name without an extension, such as "Makefile", is refused before GIO is asked.
    if (wxFileName(file).GetExt().empty()) {
        return wxString();
    }
    gboolean uncertain = FALSE;
    const std::unique_ptr<gchar, GFreeDeleter> type(
        g_content_type_guess(file.utf8_str(), nullptr, 0, &uncertain));
    if (!type || g_content_type_is_unknown(type.get())) {
        return wxString();
    }
    const std::unique_ptr<GAppInfo, GObjectDeleter> app(g_app_info_get_default_for_type(type.get(), FALSE));
    const char* command_line = app ? g_app_info_get_commandline(app.get()) : nullptr;
    if (!command_line || !*command_line) {
        return wxString();
    }
    const wxString command = wxString::FromUTF8(command_line);

    // program_exists is written only past this point, so the early returns leave the caller's
    // value as it was.
    program_exists = false;
    wxString program = command;
    wxString arguments;
    if (UnquoteCommand(program, arguments) && !program.empty() && FindProgramInPath(program) &&
        ProgramExists(program)) {
        program_exists = true;
    }
    return command;
}

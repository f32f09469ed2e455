// The client program: the framework creates the application object, runs
// its start-up and, when that succeeds, the main loop.
//
// The launcher passes the account, password included, as an argument. The
// program works on a copy of its arguments and overwrites the originals (the
// memory the process's command line is read from) before the framework sees
// them, so that neither the command line nor the framework's copies keep
// the password.

#include "interface/app/kestrelon_app.h"

#include <wx/app.h>
#include <wx/log.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

wxAppConsole* CreateApp()
{
    // The framework's own check that program and library were built alike.
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "TessalineConsole");
    return new CKestrelonApp;
}

wxAppInitializer g_appInitializer(CreateApp);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> copies(argv, argv + argc);
    // Every argument after the program name is blanked in place.
    for (int i = 1; i < argc; ++i) {
        std::memset(argv[i], 0, std::strlen(argv[i]));
    }
    std::vector<char*> arguments;
    for (std::string& copy : copies) {
        arguments.push_back(copy.data());
    }
    arguments.push_back(nullptr);
    int count = argc;

    // A failed assertion carries on as its code says, without a report.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(count, arguments.data());
}

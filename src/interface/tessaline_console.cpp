// The client program: the framework creates the application object, runs
// its start-up and, when that succeeds, the main loop.

#include "interface/kestrelon_app.h"

#include <wx/app.h>
#include <wx/log.h>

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
    // A failed assertion carries on as its code says, without a report.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}

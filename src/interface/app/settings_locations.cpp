/*
 * Routes the two settings-location questions to the replacement answers stored by
 * SetSettingsLocations when that function is set, and otherwise to the application object.
 */
#include "interface/app/settings_locations.h"

#include "interface/app/kestrelon_app.h"

namespace {

SettingsLocations& Override()
{
    static SettingsLocations locations;
    return locations;
}

}  // namespace

wxString GetSettingsFileName(const wxString& kind)
{
    if (Override().settings_file) {
        return Override().settings_file(kind);
    }
    return wxGetApp().GetSettingsFile(kind);
}

CLocalPath GetDefaultsDirectory()
{
    if (Override().defaults_dir) {
        return Override().defaults_dir();
    }
    return wxGetApp().GetDefaultsDir();
}

SettingsLocations SetSettingsLocations(SettingsLocations locations)
{
    // Moving the old answers out first hands them back intact before the new ones take their
    // place.
    SettingsLocations previous = std::move(Override());
    Override() = std::move(locations);
    return previous;
}

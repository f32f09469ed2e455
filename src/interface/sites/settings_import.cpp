/*
 * Screens an imported Settings element before it reaches the options store. A Setting child is
 * held back only if it names a guarded option and its value differs from the current one. All such
 * children are listed in one yes/no box, with secret values masked. Unless the answer is Yes, they
 * are removed from a copy; the copy is imported either way, so unguarded settings always apply.
 */
#include "interface/sites/settings_import.h"

#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

#include <vector>

namespace {

// The settings a foreign file must not change unseen.
constexpr unsigned int kGuarded[] = {
    OPTION_EDIT_DEFAULTEDITOR,
    OPTION_EDIT_CUSTOMASSOCIATIONS,
    OPTION_LOGGING_FILE,
    OPTION_FTP_PROXY_TYPE,
    OPTION_FTP_PROXY_HOST,
    OPTION_FTP_PROXY_USER,
    OPTION_FTP_PROXY_PASS,
    OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE,
    OPTION_PROXY_TYPE,
    OPTION_PROXY_HOST,
    OPTION_PROXY_PORT,
    OPTION_PROXY_USER,
    OPTION_PROXY_PASS,
};

// These two passwords are shown masked in the question.
bool IsSecret(unsigned int index)
{
    return index == OPTION_FTP_PROXY_PASS || index == OPTION_PROXY_PASS;
}

// The guarded option a Setting element names; -1 for any other.
int GuardedIndex(TiXmlElement* setting)
{
    const char* name = setting->Attribute("name");
    if (!name) {
        return -1;
    }
    for (unsigned int index : kGuarded) {
        // The option's name is compared as exact, case-sensitive text against the attribute.
        if (std::string(GetOptionInfo(index).name) == name) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

}  // namespace

void ImportSettings(TiXmlElement* settings, wxWindow* parent)
{
    COptions* options = COptions::Get();
    if (!settings || !options) {
        return;
    }

    // A copy, so that refused settings can be taken out.
    TiXmlElement copy(*settings);
    // The caller's element stays unchanged, and the pointers collected below point into `copy`.
    std::vector<TiXmlElement*> guarded;
    wxString listing;
    for (TiXmlElement* setting = copy.FirstChildElement("Setting"); setting;
         setting = setting->NextSiblingElement("Setting")) {
        const int index = GuardedIndex(setting);
        if (index < 0) {
            continue;
        }
        const wxString value = GetTextElement(setting);
        // A value equal to the current one is not asked about.
        if (value == options->GetStringOption(index)) {
            continue;
        }
        guarded.push_back(setting);
        // An imported proxy password "abc" is listed as "***"; an empty one is listed as empty.
        const wxString shown = IsSecret(index) && !value.empty() ? wxString(wxS('*'), value.size()) : value;
        listing += wxString::Format(wxS("\n%s: %s"), GetOptionInfo(index).name, shown);
    }

    if (!guarded.empty()) {
        const wxString question =
            _("The imported settings set programs that Kestrelon starts, files it writes or proxies that connections "
              "go through:") +
            "\n" + listing + "\n\n" + _("Apply these settings too? With No, they stay as they are.");
        // Any answer other than Yes, including closing the box, counts as a refusal.
        if (wxMessageBoxEx(question, _("Import settings"), wxYES_NO | wxICON_QUESTION, parent) != wxYES) {
            for (TiXmlElement* setting : guarded) {
                // Removal waits until the walk is done, so the child iteration above is never
                // disturbed.
                copy.RemoveChild(setting);
            }
        }
    }
    options->Import(&copy);
}

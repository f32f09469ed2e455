/*
 * Shows the stored date and time formats, each as a three-button group and a text field. The
 * formats table drives both options through the same loops. LoadPage turns each stored value into
 * a kind and a custom text, and SavePage rebuilds the stored value from the checked button and the
 * text. Validate refuses an empty or unsupported custom format. Any radio button change reruns
 * SetCtrlState, which enables each text field only while its custom button is checked.
 */
#include "interface/settings/optionspage_dateformatting.h"

#include "engine/timestamp.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

// wxID_ANY catches every radio button on the page, in both groups.
wxBEGIN_EVENT_TABLE(COptionsPageDateFormatting, COptionsPage)
    EVT_RADIOBUTTON(wxID_ANY, COptionsPageDateFormatting::OnRadioChanged)
wxEND_EVENT_TABLE()

namespace {

// The controls of one option: default, ISO and custom buttons, the custom text.
struct FormatControls
{
    // The option index that this group reads and writes.
    unsigned int option;
    // XRC names of the default, ISO and custom buttons, listed in the order of TimeFormatKind's
    // values.
    const char* systemDefault;
    const char* iso;
    const char* custom;
    const char* text;
};

const FormatControls formats[] = {
    {OPTION_DATE_FORMAT, "ID_DATEFORMAT_DEFAULT", "ID_DATEFORMAT_ISO", "ID_DATEFORMAT_CUSTOM",
     "ID_CUSTOM_DATEFORMAT"},
    {OPTION_TIME_FORMAT, "ID_TIMEFORMAT_DEFAULT", "ID_TIMEFORMAT_ISO", "ID_TIMEFORMAT_CUSTOM",
     "ID_CUSTOM_TIMEFORMAT"},
};

}  // namespace

bool COptionsPageDateFormatting::LoadPage()
{
    bool failure = false;
    for (const FormatControls& f : formats) {
        const wxString value = m_pOptions->GetStringOption(f.option);
        const TimeFormatKind kind = TimeFormatKindOf(value);
        // The buttons are listed in enum order, so the kind's value is the index to check. A
        // stored "1" checks ISO, and "2%d" checks custom.
        SetRadioGroup({f.systemDefault, f.iso, f.custom}, static_cast<int>(kind), 0, failure);
        if (kind == TimeFormatKind::custom) {
            // For the other kinds the text field keeps whatever it already holds.
            SetText(XRCID(f.text), TimeFormatCustomText(value), failure);
        }
    }
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

bool COptionsPageDateFormatting::SavePage()
{
    for (const FormatControls& f : formats) {
        // A checked custom button maps to 2 and ISO to 1. Anything else maps to the default, 0.
        const auto kind = static_cast<TimeFormatKind>(
            GetRadioGroup({{f.custom, static_cast<int>(TimeFormatKind::custom)},
                           {f.iso, static_cast<int>(TimeFormatKind::iso)}},
                          static_cast<int>(TimeFormatKind::system_default)));
        // The text is always read, but TimeFormatValue uses it only for custom, storing "%H:%M" as
        // "2%H:%M".
        m_pOptions->SetStringOption(f.option, TimeFormatValue(kind, GetText(XRCID(f.text))));
    }
    return true;
}

bool COptionsPageDateFormatting::Validate()
{
    // Each custom format is checked only when its custom button is selected. The date is checked
    // first, and the first problem is reported.
    if (GetRCheck(XRCID("ID_DATEFORMAT_CUSTOM"))) {
        const wxString format = GetText(XRCID("ID_CUSTOM_DATEFORMAT"));
        if (format.empty()) {
            return DisplayError(wxS("ID_CUSTOM_DATEFORMAT"), _("Please enter a custom date format."));
        }
        if (!VerifyTimeFormat(format)) {
            return DisplayError(wxS("ID_CUSTOM_DATEFORMAT"),
                                _("The custom date format is invalid or contains unsupported format specifiers."));
        }
    }
    if (GetRCheck(XRCID("ID_TIMEFORMAT_CUSTOM"))) {
        const wxString format = GetText(XRCID("ID_CUSTOM_TIMEFORMAT"));
        if (format.empty()) {
            return DisplayError(wxS("ID_CUSTOM_TIMEFORMAT"), _("Please enter a custom time format."));
        }
        if (!VerifyTimeFormat(format)) {
            return DisplayError(wxS("ID_CUSTOM_TIMEFORMAT"),
                                _("The custom time format is invalid or contains unsupported format specifiers."));
        }
    }
    return true;
}

void COptionsPageDateFormatting::SetCtrlState()
{
    for (const FormatControls& f : formats) {
        // SetCtrlState dereferences each FindWindow result, so every text field must exist.
        FindWindow(XRCID(f.text))->Enable(GetRCheck(XRCID(f.custom)));
    }
}

void COptionsPageDateFormatting::OnRadioChanged(wxCommandEvent&)
{
    SetCtrlState();
}

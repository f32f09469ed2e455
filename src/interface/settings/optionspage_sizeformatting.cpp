/*
 * Edits how file sizes are shown: a radio group for bytes or one of three unit systems, a
 * thousands-separator check box, and a decimal-places spin control, all loaded from and saved to
 * three options. Any change to them renders six example sizes again with the page's current,
 * unsaved settings, so the examples show what saving would give. The decimal places are enabled
 * only while a unit format is chosen.
 */
#include "interface/settings/optionspage_sizeformatting.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/xrc/xmlres.h>

#include <cstdint>

wxBEGIN_EVENT_TABLE(COptionsPageSizeFormatting, COptionsPage)
    EVT_RADIOBUTTON(wxID_ANY, COptionsPageSizeFormatting::OnFormatChanged)
    EVT_CHECKBOX(wxID_ANY, COptionsPageSizeFormatting::OnCheckChanged)
    EVT_SPINCTRL(wxID_ANY, COptionsPageSizeFormatting::OnSpinChanged)
wxEND_EVENT_TABLE()

namespace {

// A button's position in this array is its format value: 0 for plain bytes, then 1 to 3, as Format
// maps them.
const char* const formatButtons[] = {"ID_SIZEFORMAT_BYTES", "ID_SIZEFORMAT_IEC", "ID_SIZEFORMAT_SI_BINARY",
                                     "ID_SIZEFORMAT_SI_DECIMAL"};

}  // namespace

bool COptionsPageSizeFormatting::LoadPage()
{
    bool failure = false;
    SetRadioGroup({formatButtons[0], formatButtons[1], formatButtons[2], formatButtons[3]},
                  m_pOptions->GetIntOption(OPTION_SIZE_FORMAT), 0, failure);
    SetCheckFromOption(XRCID("ID_SIZEFORMAT_SEPARATE_THOUTHANDS"), OPTION_SIZE_USETHOUSANDSEP, failure);
    SetSpin(XRCID("ID_SIZEFORMAT_DECIMALPLACES"), m_pOptions->GetIntOption(OPTION_SIZE_DECIMALPLACES), failure);
    if (!failure) {
        // Decimal places mean nothing for plain bytes (format 0), so the spin control is disabled
        // then.
        FindWindow(XRCID("ID_SIZEFORMAT_DECIMALPLACES"))->Enable(Format() != 0);
        UpdateExamples();
    }
    return !failure;
}

bool COptionsPageSizeFormatting::SavePage()
{
    m_pOptions->SetIntOption(OPTION_SIZE_FORMAT, Format());
    SetOptionFromCheck(XRCID("ID_SIZEFORMAT_SEPARATE_THOUTHANDS"), OPTION_SIZE_USETHOUSANDSEP);
    m_pOptions->SetIntOption(OPTION_SIZE_DECIMALPLACES, GetSpin(XRCID("ID_SIZEFORMAT_DECIMALPLACES")));
    return true;
}

int COptionsPageSizeFormatting::Format() const
{
    // Bytes gives 0, and so does having no button checked.
    return GetRadioGroup({{formatButtons[1], 1}, {formatButtons[2], 2}, {formatButtons[3], 3}}, 0);
}

void COptionsPageSizeFormatting::UpdateExamples()
{
    // The sizes span many magnitudes, so each unit step and the separator appear in at least one
    // example.
    static const struct
    {
        const char* label;
        int64_t size;
    } examples[] = {
        {"ID_EXAMPLE1", 12},
        {"ID_EXAMPLE2", 100},
        {"ID_EXAMPLE3", 1234},
        {"ID_EXAMPLE4", 1058817},
        {"ID_EXAMPLE5", 123456789},
        {"ID_EXAMPLE6", 0x39E94F995A72},
    };
    // Relies on the radio values 0 to 3 matching the enumerators of CSizeFormatBase::_format.
    const auto format = static_cast<CSizeFormatBase::_format>(Format());
    const bool separator = GetCheck(XRCID("ID_SIZEFORMAT_SEPARATE_THOUTHANDS"));
    const int places = GetSpin(XRCID("ID_SIZEFORMAT_DECIMALPLACES"));
    bool failure = false;
    // Failures while setting the texts are not reported.
    for (const auto& example : examples) {
        SetStaticText(XRCID(example.label), FormatSizeExplicit(example.size, false, format, separator, places),
                      failure);
    }
    // The new texts can differ in width, so the page is laid out again.
    Layout();
}

void COptionsPageSizeFormatting::OnFormatChanged(wxCommandEvent&)
{
    // Same rule as in LoadPage, applied to the newly chosen format.
    FindWindow(XRCID("ID_SIZEFORMAT_DECIMALPLACES"))->Enable(Format() != 0);
    UpdateExamples();
}

void COptionsPageSizeFormatting::OnCheckChanged(wxCommandEvent&)
{
    UpdateExamples();
}

void COptionsPageSizeFormatting::OnSpinChanged(wxSpinEvent&)
{
    UpdateExamples();
}

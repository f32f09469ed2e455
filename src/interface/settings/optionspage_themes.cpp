/*
 * Lets the user pick the icon theme and the toolbar icon size, building its controls only when the
 * page is first shown. OnDisplayedFirstTime adds one choice entry per readable theme, each holding
 * the theme's identifier as client data, and selects the stored theme or else the first.
 * DisplayTheme shows the author and mail and rebuilds the preview notebook with one tab per valid
 * size folder, keeping the size chosen before. SavePage stores the selected identifier, and the
 * selected tab's text as the icon size.
 */
#include "interface/settings/optionspage_themes.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/settings/icon_preview.h"

#include <wx/choice.h>
#include <wx/clntdata.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

// A size folder's name "<width>x<height>" with both at least 1; false for
// anything else ("x16", "16x", "0x16", "16X16").
bool ParseSize(const wxString& text, wxSize& size)
{
    // Find gives the first 'x' or wxNOT_FOUND. For "32x24", pos is 2, giving width 32 and height
    // 24; for "16x16x2", the height text "16x2" does not parse.
    const int pos = text.Find('x');
    if (pos < 1 || pos + 1 >= static_cast<int>(text.size())) {
        return false;
    }
    long width = 0;
    long height = 0;
    if (!text.Left(pos).ToLong(&width, 10) || !text.Mid(pos + 1).ToLong(&height, 10) || width < 1 || height < 1) {
        return false;
    }
    size = wxSize(static_cast<int>(width), static_cast<int>(height));
    return true;
}

wxString ThemeOf(const wxChoice& choice, int entry)
{
    // Every entry that OnDisplayedFirstTime appends carries a wxStringClientData; an entry without
    // one gives an empty string.
    auto* data = static_cast<wxStringClientData*>(choice.GetClientObject(entry));
    return data ? data->GetData() : wxString();
}

}  // namespace

wxBEGIN_EVENT_TABLE(COptionsPageThemes, COptionsPage)
    EVT_CHOICE(XRCID("ID_THEME"), COptionsPageThemes::OnThemeChange)
wxEND_EVENT_TABLE()

bool COptionsPageThemes::SavePage()
{
    // Before the first display, the notebook has no tabs, and saving would overwrite the stored
    // icon size with an empty string.
    if (!HasBeenDisplayed()) {
        return true;
    }
    auto* choice = Find<wxChoice>(XRCID("ID_THEME"));
    auto* notebook = Find<wxNotebook>(XRCID("ID_PREVIEW"));
    const int selection = choice->GetSelection();
    // With no entry selected, the stored theme stays as it is.
    if (selection != wxNOT_FOUND) {
        m_pOptions->SetStringOption(OPTION_THEME, ThemeOf(*choice, selection));
    }
    const int page = notebook->GetSelection();
    // The tab text is the size folder's name, such as "16x16".
    m_pOptions->SetStringOption(OPTION_THEME_ICONSIZE, page == wxNOT_FOUND ? wxString() : notebook->GetPageText(page));
    return true;
}

bool COptionsPageThemes::OnDisplayedFirstTime()
{
    auto* choice = Find<wxChoice>(XRCID("ID_THEME"));
    // DisplayTheme and SavePage use these controls without null checks, so a missing one stops the
    // build here.
    if (!choice || !Find<wxNotebook>(XRCID("ID_PREVIEW")) || !Find<wxStaticText>(XRCID("ID_AUTHOR")) ||
        !Find<wxStaticText>(XRCID("ID_EMAIL"))) {
        return false;
    }
    const std::vector<wxString> themes = CThemeProvider::GetThemes();
    if (themes.empty()) {
        return false;
    }

    const wxString active = m_pOptions->GetStringOption(OPTION_THEME);
    wxString firstName;
    for (const wxString& theme : themes) {
        wxString name;
        wxString author;
        wxString mail;
        if (!CThemeProvider::GetThemeData(theme, name, author, mail)) {
            continue;
        }
        if (firstName.empty()) {
            firstName = name;
        }
        const int entry = choice->Append(name, new wxStringClientData(theme));
        // Compared by identifier, not by the display name shown in the choice.
        if (theme == active) {
            choice->SetSelection(entry);
        }
    }
    if (choice->GetSelection() == wxNOT_FOUND) {
        // Falls back to the first readable theme, found by display name without regard to case. If
        // two names differ only in case, the first of them is chosen.
        choice->SetSelection(choice->FindString(firstName, false));
    }
    const int selection = choice->GetSelection();
    const bool shown = DisplayTheme(selection == wxNOT_FOUND ? wxString() : ThemeOf(*choice, selection));
    // The appended names can change the choice's width, so its sizer is laid out again.
    if (wxSizer* sizer = choice->GetContainingSizer()) {
        sizer->Layout();
    }
    return shown;
}

bool COptionsPageThemes::DisplayTheme(const wxString& theme)
{
    wxString name;
    wxString author;
    wxString mail;
    if (!CThemeProvider::GetThemeData(theme, name, author, mail) || name.empty()) {
        return false;
    }
    bool failure = false;
    SetStaticText(XRCID("ID_AUTHOR"), author.empty() ? _("N/a") : author, failure);
    SetStaticText(XRCID("ID_EMAIL"), mail.empty() ? _("N/a") : mail, failure);

    auto* notebook = Find<wxNotebook>(XRCID("ID_PREVIEW"));
    // On the first build no tab is selected yet, so the stored icon size is kept. After that, the
    // shown tab's size is kept across theme changes when the new theme has it.
    const int shownPage = notebook->GetSelection();
    const wxString keep = shownPage == wxNOT_FOUND ? m_pOptions->GetStringOption(OPTION_THEME_ICONSIZE)
                                                    : notebook->GetPageText(shownPage);
    notebook->DeleteAllPages();

    for (const wxString& sizeText : CThemeProvider::GetThemeSizes(theme)) {
        wxSize size;
        // A folder whose name is not a valid size gets no tab.
        if (!ParseSize(sizeText, size)) {
            continue;
        }
        auto* panel = new wxPanel();
        panel->Hide();
        panel->Create(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
                      wxS("panel"));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(sizer);
        sizer->Add(new wxStaticText(panel, wxID_ANY, _("Preview:"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxS("staticText")),
                   0, wxLEFT | wxRIGHT | wxTOP, 5);
        auto* preview = new CIconPreview(panel);
        preview->LoadIcons(theme, size);
        sizer->Add(preview, 1, wxEXPAND | wxALL, 5);
        panel->Show();
        notebook->AddPage(panel, sizeText, sizeText == keep);
    }
    // Only failures in setting the author and mail texts count; skipped sizes do not.
    return !failure;
}

void COptionsPageThemes::OnThemeChange(wxCommandEvent& event)
{
    auto* choice = Find<wxChoice>(XRCID("ID_THEME"));
    const int selection = event.GetSelection();
    if (choice && selection != wxNOT_FOUND) {
        DisplayTheme(ThemeOf(*choice, selection));
    }
}

/*
 * Shows the settings pages in a tree beside one page area. Create loads the dialog resource.
 * LoadPages puts each page listed by SettingsPages into the tree at its level and creates its
 * panel. It then loads every page from the options, sizes all pages to the largest, and shows the
 * first. A change of tree selection first asks the shown page to validate and can be vetoed; OK
 * validates all pages before saving any.
 */
#include "interface/settings/settings_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/settings/options_page.h"
#include "interface/settings/settings_dialog_frame.h"
#include "interface/settings/settings_pages.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CSettingsDialog, wxDialogEx)
    EVT_TREE_SEL_CHANGING(XRCID("ID_TREE"), CSettingsDialog::OnPageChanging)
    EVT_TREE_SEL_CHANGED(XRCID("ID_TREE"), CSettingsDialog::OnPageChanged)
    EVT_BUTTON(wxID_OK, CSettingsDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, CSettingsDialog::OnCancel)
wxEND_EVENT_TABLE()

CSettingsDialog::CSettingsDialog(CKestrelonEngineContext& engineContext)
    : m_pOptions(COptions::Get())
    , m_engineContext(engineContext)
{
}

CSettingsDialog::~CSettingsDialog()
{
    // A page whose panel never loaded is no child window of the dialog.
    for (const t_page& page : m_pages) {
        // Pages that have a parent are destroyed along with the dialog's windows, so deleting them
        // here as well would destroy them twice.
        if (!page.page->GetParent()) {
            delete page.page;
        }
    }
}

bool CSettingsDialog::Create(CSettingsDialogFrame* mainFrame)
{
    m_pMainFrame = mainFrame;
    // wxWS_EX_BLOCK_EVENTS keeps command events from the pages from travelling past the dialog to
    // the main frame.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!Load(mainFrame->GetFrameWindow(), wxS("ID_SETTINGS"))) {
        return false;
    }
    return LoadPages();
}

bool CSettingsDialog::LoadPages()
{
    m_tree = dynamic_cast<wxTreeCtrl*>(FindWindow(XRCID("ID_TREE")));
    if (!m_tree) {
        return false;
    }
    // Level-0 pages become children of this root.
    m_tree->AddRoot(wxString());

    for (const SettingsPageEntry& entry : SettingsPages()) {
        // An entry without an included predicate is always added.
        if (entry.included && !entry.included()) {
            continue;
        }
        // AddPage takes over the new page: it deletes it on failure and otherwise keeps it in
        // m_pages for the destructor.
        if (!AddPage(wxGetTranslation(entry.title), entry.create(), entry.level)) {
            return false;
        }
    }

    // The tree's quick estimate would size it by its first entry only.
    m_tree->SetQuickBestSize(false);
    m_tree->InvalidateBestSize();
    // The scrollbar width is added so a scrollbar does not cover the entries; the height (-1)
    // stays unconstrained.
    m_tree->SetMinSize(wxSize(m_tree->GetBestSize().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), -1));
    Layout();

    wxWindow* pagePanel = FindWindow(XRCID("ID_PAGEPANEL"));
    if (!pagePanel) {
        return false;
    }
    for (const t_page& page : m_pages) {
        if (!page.page->CreatePage(m_pOptions, this, pagePanel)) {
            return false;
        }
    }

    if (!LoadSettings()) {
        wxMessageBoxEx(_("Failed to load panels, invalid resource files?"));
        return false;
    }

    // The room outside the page area. For example, an 800x600 dialog around a 500x450 page panel
    // leaves 300x150.
    const wxSize canvas = GetSize() - pagePanel->GetSize();
    std::vector<wxWindow*> pages;
    for (const t_page& page : m_pages) {
        pages.push_back(page.page);
    }
    WrapToRatio(pages, 1.33, wxS("Settings"), canvas, wxSize(0, 0));

    wxSize size(0, 0);
    // IncTo keeps the larger of each dimension, so pages of 400x300 and 350x420 give 400x420.
    for (const t_page& page : m_pages) {
        size.IncTo(page.page->GetSizer()->GetMinSize());
    }
    pagePanel->SetInitialSize(size);

    for (const t_page& page : m_pages) {
        // With every page at the same minimum, the dialog does not resize when another page is
        // shown.
        page.page->GetSizer()->SetMinSize(size);
        page.page->GetSizer()->Fit(page.page);
        page.page->GetSizer()->SetSizeHints(page.page);
        if (GetLayoutDirection() == wxLayout_RightToLeft) {
            page.page->Move(wxPoint(1, 0));
        }
    }

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);

    for (const t_page& page : m_pages) {
        page.page->Hide();
    }
    if (!m_pages.empty()) {
        // If selecting the item did not already activate a page through OnPageChanged, the first
        // page is displayed here.
        m_tree->SelectItem(m_pages.front().id);
        if (!m_activePanel) {
            m_activePanel = m_pages.front().page;
            m_activePanel->Display();
        }
    }
    return true;
}

bool CSettingsDialog::AddPage(const wxString& title, COptionsPage* page, int nest)
{
    wxTreeItemId parent = m_tree->GetRootItem();
    // Each level descends to the last child: 0 stays at the root, 1 goes under the latest
    // top-level page, and 2 goes under that page's latest child. A level-1 entry with no top-level
    // page before it fails.
    while (nest-- > 0) {
        parent = m_tree->GetLastChild(parent);
        if (!parent) {
            wxFAIL_MSG("Nesting level too deep");
            delete page;
            return false;
        }
    }
    const wxTreeItemId id = m_tree->AppendItem(parent, title);
    // Expanding the parent keeps nested pages visible; the root itself is not expanded.
    if (parent != m_tree->GetRootItem()) {
        m_tree->Expand(parent);
    }
    m_pages.push_back({id, page});
    return true;
}

bool CSettingsDialog::LoadSettings()
{
    for (const t_page& page : m_pages) {
        if (!page.page->LoadPage()) {
            return false;
        }
    }
    return true;
}

void CSettingsDialog::OnPageChanging(wxTreeEvent& event)
{
    if (m_activePanel && !m_activePanel->Validate()) {
        // The veto keeps the current page shown until its input passes.
        event.Veto();
    }
}

void CSettingsDialog::OnPageChanged(wxTreeEvent& event)
{
    if (m_activePanel) {
        m_activePanel->Hide();
    }
    const wxTreeItemId item = event.GetItem();
    for (const t_page& page : m_pages) {
        if (page.id == item) {
            m_activePanel = page.page;
            m_activePanel->Display();
            break;
        }
    }
}

void CSettingsDialog::OnOK(wxCommandEvent&)
{
    for (const t_page& page : m_pages) {
        if (!page.page->Validate()) {
            // Selecting the failing page's item brings that page into view; the loop stops at the
            // first page that fails.
            if (m_activePanel != page.page) {
                m_tree->SelectItem(page.id);
            }
            return;
        }
    }
    // Saving starts only once every page has accepted, and the SavePage results are ignored.
    for (const t_page& page : m_pages) {
        page.page->SavePage();
    }
    EndModal(wxID_OK);
}

void CSettingsDialog::OnCancel(wxCommandEvent&)
{
    // Nothing is saved here, but options a page stored on its own, as the update-check button
    // does, stay stored.
    EndModal(wxID_CANCEL);
}

#pragma once

// The settings dialog: a tree of pages beside one page area. Every page is
// created, loaded and wrapped when the dialog is made; the page area takes
// the size of the largest page and shows one page at a time. OK asks every
// page to check its input and saves all pages only when all accept; Cancel
// saves nothing. Made for one run: construct, Create, ShowModal, destroy.

#include "interface/app/dialog_ex.h"

#include <wx/treebase.h>

#include <vector>

class CKestrelonEngineContext;
class COptions;
class COptionsPage;
class CSettingsDialogFrame;
class wxTreeCtrl;
class wxTreeEvent;

class CSettingsDialog final : public wxDialogEx
{
public:
    explicit CSettingsDialog(CKestrelonEngineContext& engineContext);
    ~CSettingsDialog() override;

    // Loads the dialog over the main frame with all its pages; false when a
    // resource is missing or a page fails to load (the latter with a
    // message).
    bool Create(CSettingsDialogFrame* mainFrame);

    // Loads every page from the options again; false at the first page
    // that fails (the later ones stay as they were).
    bool LoadSettings();

    CSettingsDialogFrame* GetMainFrame() const { return m_pMainFrame; }
    CKestrelonEngineContext& GetEngineContext() { return m_engineContext; }

    // The page shown now; null before the first one is shown.
    COptionsPage* GetActivePage() const { return m_activePanel; }

private:
    bool LoadPages();
    bool AddPage(const wxString& title, COptionsPage* page, int nest);

    void OnPageChanging(wxTreeEvent& event);
    void OnPageChanged(wxTreeEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    struct t_page
    {
        wxTreeItemId id;
        COptionsPage* page;
    };

    CSettingsDialogFrame* m_pMainFrame{};
    COptions* m_pOptions;
    COptionsPage* m_activePanel{};
    std::vector<t_page> m_pages;
    CKestrelonEngineContext& m_engineContext;
    wxTreeCtrl* m_tree{};

    wxDECLARE_EVENT_TABLE();
};

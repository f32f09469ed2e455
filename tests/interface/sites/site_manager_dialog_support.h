#pragma once

// The Site Manager dialog in a gui test: the test's own settings directory,
// options store, icons and layouts, the dialog made on the GUI thread, and
// small helpers that reach its tree and controls by label path and
// resource name.

#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/sites/site_manager_dialog.h"

#include "gui_session.h"
#include "sites_test_support.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ks::test {

class SiteManagerGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        // A logged error shows in the test's output, not in a box nobody answers.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        static bool loaded = false;
        if (!loaded) {
            wxInitAllImageHandlers();
            GuiSession::LoadResources(SourceDir() + "/resources/xrc/sitemanager.xrc");
            loaded = true;
        }
        COptions::Create(CLocalPath());
        previousResources_ = CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(SourceDir() + "/resources/")); });
        theme_ = new CThemeProvider;
        env = std::make_unique<SitesTestEnvironment>();
    }

    void TearDown() override
    {
        env.reset();
        wxArtProvider::Delete(theme_);
        CThemeProvider::SetResourceDirSource(previousResources_);
        COptions::Destroy();
    }

    // A dialog made as the main window makes it; null when Create refused.
    std::unique_ptr<CSiteManagerDialog> Open(std::vector<t_siteLink>* links = nullptr,
                                             const CServer* server = nullptr)
    {
        auto dialog = std::make_unique<CSiteManagerDialog>();
        if (!dialog->Create(nullptr, links, server)) {
            return nullptr;
        }
        return dialog;
    }

    std::unique_ptr<SitesTestEnvironment> env;

private:
    CThemeProvider::ResourceDirSource previousResources_;
    CThemeProvider* theme_{};
};

// Keeps a dialog that is shown without a modal loop painting while xdotool
// works on it.
inline Pump Painting()
{
    return [] { wxTheApp->Yield(); };
}

// The item at a path of labels joined by "/" from the first visible root
// ("My Sites/Team/Beta"); invalid when there is none.
inline wxTreeItemId Item(const CSiteManagerDialog& dialog, const std::string& path)
{
    wxTreeCtrlEx* tree = dialog.GetTree();
    std::vector<std::string> names;
    std::stringstream in(path);
    for (std::string name; std::getline(in, name, '/');) {
        names.push_back(name);
    }
    wxTreeItemId parent = tree->GetRootItem();
    size_t i = 0;
    if (!(tree->GetWindowStyle() & wxTR_HIDE_ROOT)) {
        if (names.empty() || tree->GetItemText(parent).utf8_string() != names[0]) {
            return wxTreeItemId();
        }
        i = 1;
    }
    for (; i < names.size(); ++i) {
        wxTreeItemIdValue cookie;
        wxTreeItemId child = tree->GetFirstChild(parent, cookie);
        while (child && tree->GetItemText(child).utf8_string() != names[i]) {
            child = tree->GetNextChild(parent, cookie);
        }
        if (!child) {
            return wxTreeItemId();
        }
        parent = child;
    }
    return parent;
}

// The labels of an item's children in tree order.
inline std::vector<std::string> Children(const CSiteManagerDialog& dialog, const std::string& path)
{
    wxTreeCtrlEx* tree = dialog.GetTree();
    const wxTreeItemId parent = Item(dialog, path);
    std::vector<std::string> labels;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = parent ? tree->GetFirstChild(parent, cookie) : wxTreeItemId(); child;
         child = tree->GetNextChild(parent, cookie)) {
        labels.push_back(tree->GetItemText(child).utf8_string());
    }
    return labels;
}

// The labels from the visible root down to the selection, joined by "/".
inline std::string SelectedPath(const CSiteManagerDialog& dialog)
{
    wxTreeCtrlEx* tree = dialog.GetTree();
    std::string path;
    for (wxTreeItemId item = tree->GetSelection(); item; item = tree->GetItemParent(item)) {
        if (item == tree->GetRootItem() && (tree->GetWindowStyle() & wxTR_HIDE_ROOT)) {
            break;
        }
        path = tree->GetItemText(item).utf8_string() + (path.empty() ? "" : "/" + path);
    }
    return path;
}

inline void Select(const CSiteManagerDialog& dialog, const std::string& path)
{
    const wxTreeItemId item = Item(dialog, path);
    ASSERT_TRUE(item.IsOk()) << path;
    dialog.GetTree()->SelectItem(item);
}

template <typename T>
T* Control(const CSiteManagerDialog& dialog, const char* name)
{
    return dynamic_cast<T*>(dialog.FindWindow(XRCID(name)));
}

inline std::string Text(const CSiteManagerDialog& dialog, const char* name)
{
    return Control<wxTextCtrl>(dialog, name)->GetValue().utf8_string();
}

inline void SetText(const CSiteManagerDialog& dialog, const char* name, const std::string& value)
{
    Control<wxTextCtrl>(dialog, name)->ChangeValue(wxString::FromUTF8(value));
}

inline bool Enabled(const CSiteManagerDialog& dialog, const char* name)
{
    return dialog.FindWindow(XRCID(name))->IsEnabled();
}

inline bool Shown(const CSiteManagerDialog& dialog, const char* name)
{
    return dialog.FindWindow(XRCID(name))->IsShown();
}

// A click on a button, as its command event.
inline void Press(CSiteManagerDialog& dialog, const char* name)
{
    const int id = wxXmlResource::GetXRCID(name);
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// A choice changed by the user to `index`.
inline void Choose(CSiteManagerDialog& dialog, const char* name, int index)
{
    auto* choice = Control<wxChoice>(dialog, name);
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}

// A check box or radio button set by the user.
inline void Check(CSiteManagerDialog& dialog, const char* name, bool value = true)
{
    wxWindow* window = dialog.FindWindow(XRCID(name));
    wxEventType type = wxEVT_CHECKBOX;
    if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
        radio->SetValue(value);
        type = wxEVT_RADIOBUTTON;
    }
    else {
        dynamic_cast<wxCheckBox*>(window)->SetValue(value);
    }
    wxCommandEvent event(type, window->GetId());
    event.SetEventObject(window);
    event.SetInt(value);
    window->GetEventHandler()->ProcessEvent(event);
}

// Ends a label edit that is open with `label` typed.
inline void FinishLabelEdit(const CSiteManagerDialog& dialog, const std::string& label)
{
    wxTreeCtrlEx* tree = dialog.GetTree();
    wxTextCtrl* edit = tree->GetEditControl();
    ASSERT_NE(edit, nullptr) << "a label edit is open";
    edit->SetValue(wxString::FromUTF8(label));
    tree->EndEditLabel(tree->GetSelection(), false);
}

inline void CancelLabelEdit(const CSiteManagerDialog& dialog)
{
    wxTreeCtrlEx* tree = dialog.GetTree();
    if (tree->GetEditControl()) {
        tree->EndEditLabel(tree->GetSelection(), true);
    }
}

}  // namespace ks::test

#pragma once

// The toolkit's in-place label editors of lists and trees. A click on a row
// that is already selected opens one a moment later; a test's next press
// on that row then lands in the editor instead of the row.

#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/window.h>

namespace ks::test {

// Cancels the label editor of every list and tree under `window` that has
// one open (GUI thread).
inline void CancelLabelEditors(wxWindow* window)
{
    if (auto* list = dynamic_cast<wxListCtrl*>(window); list && list->GetEditControl()) {
        list->EndEditLabel(true);
    }
    if (auto* tree = dynamic_cast<wxTreeCtrl*>(window); tree && tree->GetEditControl()) {
        tree->EndEditLabel(tree->GetFocusedItem(), true);
    }
    for (wxWindow* child : window->GetChildren()) {
        CancelLabelEditors(child);
    }
}

// The same for every top-level window (GUI thread).
inline void CancelAllLabelEditors()
{
    for (wxWindow* top : wxTopLevelWindows) {
        CancelLabelEditors(top);
    }
}

}  // namespace ks::test

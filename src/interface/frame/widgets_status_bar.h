#pragma once

// A status bar that hosts child windows inside its fields, kept at the
// right-hand end of their field: the child with the smallest key at the
// right edge, each further one 3 pixels to the left of the previous.

#include "interface/frame/statusbar_ex.h"

#include <map>

class CWidgetsStatusBar : public wxStatusBarEx
{
public:
    explicit CWidgetsStatusBar(wxTopLevelWindow* parent);

    // False (and nothing added) for a field number that does not resolve.
    // A key already present is replaced.
    bool AddChild(int field, int key, wxWindow* child);
    // The window is not destroyed.
    void RemoveChild(int key);

    void SetFieldWidth(int field, int width) override;

protected:
    void OnSize(wxSizeEvent& event);
    void PositionChildren(int field);

    struct t_statbar_child
    {
        int field;
        wxWindow* pChild;
    };
    std::map<int, t_statbar_child> m_children;

    wxDECLARE_EVENT_TABLE();
};

/*
 * Keeps child windows right-aligned in their status bar fields. Adding or removing a child
 * repositions only its own field; a field width change or a resize repositions every field, since
 * any field's rectangle may shift.
 */
#include "interface/frame/widgets_status_bar.h"

wxBEGIN_EVENT_TABLE(CWidgetsStatusBar, wxStatusBarEx)
    EVT_SIZE(CWidgetsStatusBar::OnSize)
wxEND_EVENT_TABLE()

CWidgetsStatusBar::CWidgetsStatusBar(wxTopLevelWindow* parent)
    : wxStatusBarEx(parent)
{
}

bool CWidgetsStatusBar::AddChild(int field, int key, wxWindow* child)
{
    const int index = GetFieldIndex(field);
    if (index < 0) {
        return false;
    }
    m_children[key] = t_statbar_child{index, child};
    PositionChildren(index);
    return true;
}

void CWidgetsStatusBar::RemoveChild(int key)
{
    auto it = m_children.find(key);
    if (it == m_children.end()) {
        return;
    }
    const int field = it->second.field;
    m_children.erase(it);
    PositionChildren(field);
}

void CWidgetsStatusBar::SetFieldWidth(int field, int width)
{
    wxStatusBarEx::SetFieldWidth(field, width);
    for (int i = 0; i < GetFieldsCount(); ++i) {
        PositionChildren(i);
    }
}

void CWidgetsStatusBar::OnSize(wxSizeEvent& event)
{
    wxStatusBarEx::OnSize(event);
    for (int i = 0; i < GetFieldsCount(); ++i) {
        PositionChildren(i);
    }
    if (GetLayoutDirection() != wxLayout_RightToLeft) {
        Update();
    }
}

void CWidgetsStatusBar::PositionChildren(int field)
{
    wxRect rect;
    if (!GetFieldRect(field, rect)) {
        return;
    }
    // The map runs in key order, so the smallest key sits rightmost. Example: in a field with left
    // 100 and width 200, a 16-pixel child goes to x = 300 - 2 - 16 - 1 = 281, and the offset grows
    // to 21 for the next child. A child 15 high in a field 20 high gets y = top + (20 - 15 + 1) /
    // 2 = top + 3.
    int offset = 2;
    for (const auto& [key, child] : m_children) {
        if (child.field != field) {
            continue;
        }
        const wxSize size = child.pChild->GetSize();
        child.pChild->Move(rect.GetLeft() + rect.GetWidth() - offset - size.GetWidth() - 1,
                           rect.GetTop() + (rect.GetHeight() - size.GetHeight() + 1) / 2);
        offset += size.GetWidth() + 3;
    }
}

/*
 * Builds the header panel from a label and an editable combo box that it places by hand.
 * MeasureLabel fixes where the box starts from the label's text width, OnSize places both children
 * from that, and OnPaint draws the rule under the label. AddRecentDirectory keeps the box entries
 * sorted without regard to case, while a deque records the order in which directories were first
 * added and evicts the oldest.
 */
#include "interface/views/view_header.h"

#include "engine/utf16.h"

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include <algorithm>

CViewHeader::CViewHeader(wxWindow* parent, const wxString& label, bool exactHistory)
    : m_exactHistory(exactHistory)
{
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel");
    m_pComboBox = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxCB_DROPDOWN | wxTE_PROCESS_ENTER, wxDefaultValidator, "comboBox");
    m_pLabel = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    MeasureLabel();
    // The header is as tall as the box wants to be; CView reads this height when it lays out.
    SetSize(GetSize().x, m_pComboBox->GetBestSize().y);

    Bind(wxEVT_SIZE, &CViewHeader::OnSize, this);
    Bind(wxEVT_PAINT, &CViewHeader::OnPaint, this);
}

void CViewHeader::MeasureLabel()
{
    const wxSize text = GetTextExtent(m_pLabel->GetLabel());
    // The box starts 10 pixels right of the label text's width, so 80-pixel text puts it at 90.
    m_comboLeft = text.x + 10;
    m_labelHeight = text.y;
}

void CViewHeader::SetLabel(const wxString& label)
{
    m_pLabel->SetLabel(label);
    MeasureLabel();
}

wxString CViewHeader::GetLabel() const
{
    return m_pLabel->GetLabel();
}

void CViewHeader::SetFocus()
{
    m_pComboBox->SetFocus();
}

void CViewHeader::OnSize(wxSizeEvent&)
{
    const wxRect client = GetClientRect();
    // The box reaches 2 pixels past the right edge: a 300-pixel client with the box at 90 gives it
    // a width of 212.
    const int width = std::max(0, client.width - m_comboLeft + 2);
    const int height = std::max(0, client.height);
    m_pComboBox->SetSize(m_comboLeft, client.y, width, height);
    // The label starts at x 5 and is centred vertically, one pixel higher.
    m_pLabel->SetSize(5, (client.height - m_labelHeight) / 2 - 1, m_comboLeft - 5, m_labelHeight);
    Refresh(true);
}

void CViewHeader::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRect client = GetClientRect();
    dc.SetPen(*wxBLACK_PEN);
    // Draws a black line along the bottom row under the label, ending where the box begins.
    dc.DrawLine(client.x, client.y + client.height - 1, m_comboLeft, client.y + client.height - 1);
}

void CViewHeader::AddRecentDirectory(const wxString& directory)
{
    // History membership is tested exactly, so with inexact history two spellings that differ only
    // in case are both recorded. A known directory keeps its place in the history and is only
    // selected.
    const auto known = std::find(m_recentDirectories.begin(), m_recentDirectories.end(), directory);
    if (known != m_recentDirectories.end()) {
        for (unsigned int i = 0; i < m_pComboBox->GetCount(); ++i) {
            const wxString entry = m_pComboBox->GetString(i);
            if (m_exactHistory ? entry == directory : CompareUtf16NoCase(entry, directory) == 0) {
                m_pComboBox->SetSelection(static_cast<int>(i));
                break;
            }
        }
    }
    else {
        // When the history is full, the oldest entry leaves both the history and the box (matched
        // case-sensitively) before the new one is added.
        if (m_recentDirectories.size() == kMaxRecentDirectories) {
            const int oldest = m_pComboBox->FindString(m_recentDirectories.front(), true);
            if (oldest != wxNOT_FOUND) {
                m_pComboBox->Delete(static_cast<unsigned int>(oldest));
            }
            m_recentDirectories.pop_front();
        }
        m_recentDirectories.push_back(directory);

        // The new entry goes after all entries that are not greater without regard to case: with
        // "/a" and "/C", "/b" goes at position 1.
        unsigned int position = 0;
        while (position < m_pComboBox->GetCount() &&
               CompareUtf16NoCase(m_pComboBox->GetString(position), directory) <= 0) {
            ++position;
        }
        m_pComboBox->Insert(directory, position);
        m_pComboBox->SetSelection(static_cast<int>(position));
    }
    // The caret goes to the end of the path that is shown.
    m_pComboBox->SetInsertionPointEnd();
}

void CViewHeader::ClearHistory()
{
    m_pComboBox->Clear();
    m_recentDirectories.clear();
}

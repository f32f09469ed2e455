#pragma once

// A status bar that keeps its own copy of the field widths, so single widths
// can be read back and changed, accepts field numbers counted from the end
// (-1 is the last field), and gives the last field 16 pixels less while its
// frame is maximised (where the frame's corner no longer needs room).

#include <wx/statusbr.h>

#include <vector>

class wxTopLevelWindow;

class wxStatusBarEx : public wxStatusBar
{
public:
    explicit wxStatusBarEx(wxTopLevelWindow* parent);

    // The physical index of a field number, or -1.
    int GetFieldIndex(int field) const;

    void SetFieldsCount(int number = 1, const int* widths = nullptr) override;
    void SetStatusWidths(int n, const int widths[]) override;

    // A field number that does not resolve changes nothing.
    virtual void SetFieldWidth(int field, int width);
    // The width as set (positive: pixels, negative: a share); 0 for a field
    // number that does not resolve.
    int GetFieldWidth(int field) const;

protected:
    void OnSize(wxSizeEvent& event);
    // A changed text is drawn with the next paint. The framework's own
    // status bar paints at once, which on GTK paints everything else the
    // frame has pending too: the queue list, after every batch of files.
    void DoUpdateStatusText(int number) override;

    wxTopLevelWindow* m_pParent;
    std::vector<int> m_columnWidths;
    bool m_parentWasMaximized{false};

    wxDECLARE_EVENT_TABLE();
};

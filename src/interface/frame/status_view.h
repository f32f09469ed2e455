#pragma once

// The message log pane: the engines' log lines with a prefix and a colour
// per kind and, when option 92 is on, the time of day. It keeps at most 1000
// lines and drops the oldest ten at a time; while hidden it buffers the last
// 1000 messages and shows them when it becomes visible.

#include "engine/log_message_type.h"

#include <wx/containr.h>
#include <wx/datetime.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <array>
#include <deque>

class CFastTextCtrl;
class CLogmsgNotification;

class CStatusView final : public wxNavigationEnabled<wxWindow>
{
public:
    static constexpr int kMaxLines = 1000;
    static constexpr int kTrimLines = 10;

    CStatusView(wxWindow* parent, wxWindowID id);

    void AddToLog(const CLogmsgNotification& notification);
    void AddLine(LogMessageType messagetype, const wxString& message, const wxDateTime& time);

    // Again after the language or option 92 changed; lines already shown
    // keep their look.
    void BuildStyles();

    bool Show(bool show = true) override;
    void SetFocus() override;

    // Lines now in the control.
    int GetLineCount() const { return m_nLineCount; }
    int GetHiddenCount() const { return static_cast<int>(m_hiddenLines.size()); }
    CFastTextCtrl* GetTextCtrl() const { return m_pTextCtrl; }

    // The attribute and prefix of a kind's lines.
    const wxTextAttr& GetKindAttr(LogMessageType kind) const;

    // What the context menu's "Show detailed log" does after the menu closed.
    void OnContextMenu(wxContextMenuEvent& event);

private:
    struct t_attributeCache
    {
        wxString prefix;
        int len{};
        wxTextAttr attr;
    };
    struct t_line
    {
        LogMessageType messagetype{};
        wxString message;
        wxDateTime time;
    };


    void OnSize(wxSizeEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);

    CFastTextCtrl* m_pTextCtrl{};
    int m_nLineCount{};
    std::array<t_attributeCache, 9> m_attributeCache;
    bool m_showTimestamps{};
    wxDateTime m_lastTime;
    wxString m_lastTimeString;
    bool m_rtl{};
    bool m_shown{};
    std::deque<t_line> m_hiddenLines;

    wxDECLARE_EVENT_TABLE();
};

/*
 * Shows log messages in a read-only text control that fills the panel, one line per message with
 * an optional time, a kind prefix and a kind colour. BuildStyles fills a per-kind cache of prefix
 * and attributes that AddLine reads for every line, so it must run before the first line and again
 * when its inputs change. While the panel is hidden, AddLine only stores messages in a bounded
 * queue, and Show replays that queue through AddLine. The line count kept here drives trimming: at
 * the limit, each new line first removes the oldest lines.
 */
#include "interface/frame/status_view.h"

#include "engine/notification.h"
#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/frame/fast_text_ctrl.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CStatusView, wxNavigationEnabled<wxWindow>)
    EVT_SIZE(CStatusView::OnSize)
    EVT_MENU(XRCID("ID_CLEARALL"), CStatusView::OnClear)
    EVT_MENU(XRCID("ID_COPYTOCLIPBOARD"), CStatusView::OnCopy)
wxEND_EVENT_TABLE()

namespace {

// Ends with a tab so the kind prefix that follows starts at the first tab stop.
const wxString kTimeFormat = wxS("%H:%M:%S\t");

}  // namespace

CStatusView::CStatusView(wxWindow* parent, wxWindowID id)
{
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER, wxS("panel"));
    m_pTextCtrl = new CFastTextCtrl(this);
    m_pTextCtrl->SetFont(GetFont());
    // The context menu is bound on the text control because the control covers the whole panel.
    m_pTextCtrl->Bind(wxEVT_CONTEXT_MENU, &CStatusView::OnContextMenu, this);
    BuildStyles();
    // Lines go to the control only while m_shown is set, so a panel created hidden starts
    // buffering at once.
    m_shown = IsShown();
}

void CStatusView::OnSize(wxSizeEvent&)
{
    if (m_pTextCtrl) {
        // The text control has no sizer and follows the panel's client area by hand.
        m_pTextCtrl->SetSize(GetClientSize());
    }
}

void CStatusView::BuildStyles()
{
    m_showTimestamps = COptions::Get()->GetIntOption(OPTION_MESSAGELOG_TIMESTAMP) != 0;
    m_lastTime = wxDateTime::Now();
    m_lastTimeString = m_lastTime.Format(kTimeFormat);

    const wxString labels[] = {_("Status:"), _("Error:"), _("Command:"), _("Response:"), _("Trace:"), _("Listing:")};

    wxClientDC dc(this);
    dc.SetFont(GetFont());
    int timestampWidth = 0;
    if (m_showTimestamps) {
        // Eights stand for the widest digits, so the column fits any time.
        timestampWidth = dc.GetTextExtent(wxS("88:88:88 ")).GetWidth();
    }
    int prefixWidth = 0;
    for (const wxString& label : labels) {
        prefixWidth = std::max(prefixWidth, dc.GetTextExtent(label + wxS(" ")).GetWidth());
    }

    // Tab stops and indents count in tenths of a millimetre.
    const int ppi = std::max(1, dc.GetPPI().GetWidth());
    // At 96 pixels per inch, 60 pixels gives 60*254/96 = 158 tenths of a millimetre; the +20 below
    // adds a 2 mm gap.
    const auto toTenthMm = [ppi](int pixels) { return pixels * 254 / ppi; };
    int messageColumn = toTenthMm(prefixWidth) + 20;
    wxArrayInt tabs;
    if (m_showTimestamps) {
        // With timestamps, the first stop ends the time column and the message column moves right
        // by that width.
        const int timestampColumn = toTenthMm(timestampWidth) + 20;
        messageColumn += timestampColumn;
        tabs.Add(timestampColumn);
    }
    tabs.Add(messageColumn);

    wxTextAttr defaultAttr;
    defaultAttr.SetTabs(tabs);
    // Wrapped continuation lines are indented to the message column so they line up under the
    // message text.
    defaultAttr.SetLeftIndent(0, messageColumn);
    m_pTextCtrl->SetDefaultStyle(defaultAttr);

    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    // An average channel below 128 counts as a dark background: (40,40,40) sums to 120, which
    // picks the dark-background colours.
    const bool dark = background.Red() + background.Green() + background.Blue() < 384;

    struct KindLook
    {
        const wxString* label;
        wxColour light;
        wxColour dark;
    };
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    // Indexed by the kind's value in the same order as m_attributeCache; entries 4 to 7 share the
    // "Trace:" label and colour.
    const KindLook looks[] = {
        {&labels[0], text, text},
        {&labels[1], wxColour(255, 0, 0), wxColour(255, 0, 0)},
        {&labels[2], wxColour(0, 0, 128), wxColour(128, 128, 255)},
        {&labels[3], wxColour(0, 128, 0), wxColour(128, 255, 128)},
        {&labels[4], wxColour(128, 0, 128), wxColour(255, 128, 255)},
        {&labels[4], wxColour(128, 0, 128), wxColour(255, 128, 255)},
        {&labels[4], wxColour(128, 0, 128), wxColour(255, 128, 255)},
        {&labels[4], wxColour(128, 0, 128), wxColour(255, 128, 255)},
        {&labels[5], wxColour(0, 128, 128), wxColour(128, 255, 255)},
    };
    for (size_t i = 0; i < m_attributeCache.size(); ++i) {
        t_attributeCache& entry = m_attributeCache[i];
        entry.attr = defaultAttr;
        entry.attr.SetTextColour(dark ? looks[i].dark : looks[i].light);
        entry.prefix = *looks[i].label + wxS("\t");
        // len only sizes the reserve in AddLine.
        entry.len = static_cast<int>(entry.prefix.length());
    }

    m_rtl = wxTheApp && wxTheApp->GetLayoutDirection() == wxLayout_RightToLeft;
}

const wxTextAttr& CStatusView::GetKindAttr(LogMessageType kind) const
{
    return m_attributeCache[static_cast<size_t>(kind)].attr;
}

void CStatusView::AddToLog(const CLogmsgNotification& notification)
{
    AddLine(notification.msgType, notification.msg, wxDateTime::Now());
}

void CStatusView::AddLine(LogMessageType messagetype, const wxString& message, const wxDateTime& time)
{
    if (!m_shown) {
        // Once 1000 messages wait, each new one drops the oldest, so only the latest 1000 are
        // replayed.
        if (m_hiddenLines.size() < kMaxLines) {
            m_hiddenLines.push_back({messagetype, message, time});
        }
        else {
            // The oldest record takes the new message.
            t_line line = std::move(m_hiddenLines.front());
            m_hiddenLines.pop_front();
            line.messagetype = messagetype;
            line.message = message;
            line.time = time;
            m_hiddenLines.push_back(std::move(line));
        }
        return;
    }

    const t_attributeCache& cache = m_attributeCache[static_cast<size_t>(messagetype)];

    wxString line;
    line.reserve(message.length() + cache.len + 16);
    // Every line except the first in the control starts with the separator, so the text never ends
    // in a newline.
    if (m_nLineCount) {
        line = wxS("\n");
    }
    // At 1000 lines the oldest 10 go before the new one is added; freezing keeps the removal and
    // the append to one redraw.
    const bool full = m_nLineCount >= kMaxLines;
    if (full) {
        m_pTextCtrl->Freeze();
        m_pTextCtrl->RemoveLeadingLines(kTrimLines);
    }

    if (m_showTimestamps) {
        // Formatting is skipped while consecutive messages share the same time.
        if (time != m_lastTime) {
            m_lastTime = time;
            m_lastTimeString = time.Format(kTimeFormat);
        }
        line += m_lastTimeString;
    }
    line += cache.prefix;
    if (m_rtl && messagetype >= LogMessageType::Command) {
        // Commands, replies and listings are left-to-right whatever the
        // interface's direction.
        line += wxS("\u200e\u202a");
    }
    line += message;

    m_pTextCtrl->AppendLine(line, cache.attr);

    if (!full) {
        ++m_nLineCount;
    }
    else {
        // Ten lines went and one came, so a count of 1000 becomes 991.
        m_nLineCount -= kTrimLines - 1;
        m_pTextCtrl->Thaw();
    }
}

bool CStatusView::Show(bool show)
{
    m_shown = show;
    if (show && m_pTextCtrl) {
        // A full buffer refills the control by itself, so the old lines are cleared at once
        // instead of being trimmed ten at a time.
        if (m_hiddenLines.size() >= kMaxLines) {
            m_pTextCtrl->Clear();
            m_nLineCount = 0;
        }
        // AddLine() below must not buffer again.
        std::deque<t_line> lines;
        // Swapping also leaves the buffer empty for the next time the panel hides.
        lines.swap(m_hiddenLines);
        for (const t_line& line : lines) {
            AddLine(line.messagetype, line.message, line.time);
        }
    }
    return wxNavigationEnabled<wxWindow>::Show(show);
}

void CStatusView::SetFocus()
{
    m_pTextCtrl->SetFocus();
}

void CStatusView::OnContextMenu(wxContextMenuEvent&)
{
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_LOG"));
    if (!menu) {
        return;
    }
    const int detailedId = XRCID("ID_SHOW_DETAILED_LOG");
    menu->Check(detailedId, COptions::Get()->GetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS) != 0);
    // PopupMenu returns only after the menu has closed, so the check state read next is the user's
    // choice.
    PopupMenu(menu);
    COptions::Get()->SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, menu->IsChecked(detailedId) ? 1 : 0);
    // The menu was loaded as a new object and is owned here.
    delete menu;
}

void CStatusView::OnClear(wxCommandEvent&)
{
    m_pTextCtrl->Clear();
    // Resets the count so trimming starts over.
    m_nLineCount = 0;
}

void CStatusView::OnCopy(wxCommandEvent&)
{
    long from = 0;
    long to = 0;
    m_pTextCtrl->GetSelection(&from, &to);
    // A selection is copied as it is; with none, the whole log is copied.
    if (from != to) {
        m_pTextCtrl->Copy();
        return;
    }
    // Not frozen: a frozen GTK text view copies from a detached buffer.
    m_pTextCtrl->SelectAll();
    m_pTextCtrl->Copy();
    // Puts back the caret or empty selection that was there before.
    m_pTextCtrl->SetSelection(from, to);
}

/*
 * Wraps static text labels so a window reaches a requested width-to-height ratio. WrapText breaks
 * a label at spaces, and inside URLs also after '/', '&' and '?', measuring each segment with the
 * engine's font. For Chinese or Japanese UI languages, WrapTextCjk can break between characters
 * instead. WrapRecursive walks a sizer tree and wraps each shown static text that extends past a
 * width, descending into sub-sizers, static boxes and notebook pages. WrapToRatio searches for
 * that width by bisection, undoing each trial with UnwrapRecursive, then applies the best width
 * and caches it by name.
 */
#include "interface/app/wrap_engine.h"

#include "interface/app/kestrelon_app.h"

#include <wx/app.h>
#include <wx/menuitem.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/choice.h>
#include <wx/window.h>

#include <algorithm>

namespace {

CWrapEngine::LanguageCodeSource& LanguageSource()
{
    // Empty unless a source is set; when set, it overrides the application's language code.
    static CWrapEngine::LanguageCodeSource source;
    return source;
}

wxString CurrentLanguageCode()
{
    if (LanguageSource()) {
        return LanguageSource()();
    }
    // Without a source or an application object of this type the code is empty, so the space-based
    // wrapping is used.
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        return app->GetCurrentLanguageCode();
    }
    return wxString();
}

// Counts every trial width tried by WrapToRatio, across all engines.
int g_searchTrials = 0;

// Fits a window to its wrapped texts. A dialog loaded from XRC has the
// unwrapped size as its minimum, which would keep it wide: top-level
// windows get the wrapped size as their new minimum.
void FitWrapped(wxWindow* window)
{
    if (window->IsTopLevel()) {
        window->GetSizer()->SetSizeHints(window);
    }
    else {
        // A child window is only resized to its sizer's minimum; its own minimum is left
        // unchanged.
        window->GetSizer()->Fit(window);
    }
}

bool IsBlankOrEnd(const wxString& text, size_t i)
{
    // A position past the end counts as blank, so callers append no character for it.
    return i >= text.size() || text[i] == ' ';
}

}  // namespace

CWrapEngine::CWrapEngine()
{
    const wxString code = CurrentLanguageCode();
    // Matches "zh" and regional codes such as "zh_CN", but not other codes that merely start with
    // "zh".
    m_chinese = code == wxS("zh") || code.StartsWith(wxS("zh_"));
    const bool japanese = code == wxS("ja") || code.StartsWith(wxS("ja_"));
    if (m_chinese || japanese) {
        m_wrapOnEveryChar = true;
        // Characters in this set are never chosen as wrap points in WrapTextCjk, and they also
        // steer UnwrapText for Chinese.
        m_noWrapChars = wxString::FromUTF8(".,:\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x9a");
    }
}

CWrapEngine::~CWrapEngine() = default;

CWrapEngine::LanguageCodeSource CWrapEngine::SetLanguageCodeSource(LanguageCodeSource source)
{
    // The swap hands back the previous source. Engines built earlier keep the language settings
    // they read in their constructor.
    std::swap(LanguageSource(), source);
    return source;
}

int CWrapEngine::SearchTrials()
{
    return g_searchTrials;
}

bool CWrapEngine::IsNoWrap(wxUniChar c) const
{
    return m_noWrapChars.Find(c) != wxNOT_FOUND;
}

bool CWrapEngine::WrapText(wxWindow* parent, wxString& text, unsigned long maxLength)
{
    if (!m_font.IsOk()) {
        // The font is taken once from the first parent; later calls measure with it, even for
        // other windows.
        m_font = parent->GetFont();
    }
    if (m_wrapOnEveryChar) {
        return WrapTextCjk(parent, text, maxLength);
    }
    // -1 marks the space width as not yet measured; it is measured once and reused.
    if (m_spaceWidth == -1) {
        int height = 0;
        parent->GetTextExtent(wxS(" "), &m_spaceWidth, &height, nullptr, nullptr, &m_font);
    }
    const long max = static_cast<long>(maxLength);
    const size_t len = text.size();
    const size_t none = wxString::npos;

    wxString result;
    size_t lineStart = 0;
    long lineLength = 0;
    size_t lastBreak = none;
    bool url = false;

    auto appendLine = [&](const wxString& line) {
        if (!result.empty()) {
            result += '\n';
        }
        result += line;
    };

    // Runs one step past the end, so the final segment is measured like any other.
    for (size_t i = 0; i <= len; ++i) {
        const bool end = i == len;
        const wxUniChar c = end ? wxUniChar(0) : text[i];
        if (!end) {
            // A "://" or a '/' at the start of a word turns on URL mode until the next space.
            if (c == ':' && i + 2 < len && text[i + 1] == '/' && text[i + 2] == '/') {
                url = true;
            }
            else if (c == '/' && (i == 0 || text[i - 1] == ' ')) {
                url = true;
            }
        }

        bool candidate = end || c == ' ';
        if (!candidate && url) {
            const wxUniChar next = i + 1 < len ? text[i + 1] : wxUniChar(0);
            // In URL mode, segments also end at a '/' not followed by '/', a '&' not followed by
            // '&', a '?', or the last character.
            candidate = (c == '/' && next != '/') || (c == '&' && next != '&') || c == '?' || i + 1 == len;
        }
        if (!candidate) {
            continue;
        }

        // The separator stays in its segment, so "a/b" measures "a/" and then "b".
        const bool separatorInSegment = !end && (c == '/' || c == '?' || c == '&');
        const size_t segEnd = separatorInSegment ? i + 1 : i;
        wxString segment;
        // The first segment of a line runs from lineStart; later ones run from just after the
        // previous break.
        if (lastBreak == none) {
            segment = text.Mid(lineStart, segEnd - lineStart);
            lastBreak = i;
        }
        else {
            segment = text.Mid(lastBreak + 1, segEnd > lastBreak + 1 ? segEnd - lastBreak - 1 : 0);
        }
        // Measured as displayed: mnemonic markers are stripped first.
        segment = wxMenuItem::GetLabelText(segment);
        int segWidth = 0;
        int height = 0;
        parent->GetTextExtent(segment, &segWidth, &height, nullptr, nullptr, &m_font);

        // A space is budgeted before the segment. For example, with max 100 and a space of 4, a
        // line of 60 and a segment of 40 give 104 > 100, so the line ends before the segment.
        if (lineLength + m_spaceWidth + segWidth > max) {
            // The line is full: it ends at the last break.
            wxString line = text.Mid(lineStart, lastBreak - lineStart);
            // A URL separator at the break stays at the end of the line; a space there is dropped.
            if (!IsBlankOrEnd(text, lastBreak)) {
                line += text[lastBreak];
            }
            appendLine(line);
            // The segment starts the next line if it fits there with a space to spare; otherwise
            // it goes on a line of its own, even though that line overflows.
            if (segWidth + m_spaceWidth < max) {
                lineStart = lastBreak + 1;
                lastBreak = i;
                lineLength = segWidth;
            }
            else {
                // The segment is too wide for any line: it gets one of its own.
                if (lastBreak != i) {
                    wxString own = text.Mid(lastBreak + 1, i > lastBreak + 1 ? i - lastBreak - 1 : 0);
                    if (!IsBlankOrEnd(text, i)) {
                        own += text[i];
                    }
                    appendLine(own);
                }
                lineStart = i + 1;
                lineLength = 0;
                lastBreak = none;
            }
        }
        else if (lineLength + 2 * m_spaceWidth + segWidth >= max) {
            wxString line = text.Mid(lineStart, i - lineStart);
            if (!IsBlankOrEnd(text, i)) {
                line += text[i];
            }
            appendLine(line);
            lineStart = i + 1;
            lineLength = 0;
            lastBreak = none;
        }
        else {
            // The first segment of a line adds no space width.
            lineLength = lineLength == 0 ? segWidth : lineLength + m_spaceWidth + segWidth;
            lastBreak = i;
        }
        // A space ends URL mode; the next word must turn it on again.
        if (c == ' ') {
            url = false;
        }
    }
    // Text after the last closed line is appended unmeasured. A line closed exactly at the end
    // leaves lineStart at len + 1, so nothing is added.
    if (lineStart < len) {
        appendLine(text.Mid(lineStart));
    }
    text = result;
    return true;
}

int CWrapEngine::CharWidth(wxWindow* parent, wxUniChar c)
{
    // Widths are cached per code point for the engine's lifetime, so a change of font does not
    // reach characters already measured.
    auto it = m_charWidths.find(c.GetValue());
    if (it != m_charWidths.end()) {
        return it->second;
    }
    int width = 0;
    int height = 0;
    parent->GetTextExtent(wxString(c), &width, &height, nullptr, nullptr, &m_font);
    m_charWidths.emplace(c.GetValue(), width);
    return width;
}

bool CWrapEngine::WrapTextCjk(wxWindow* parent, wxString& text, unsigned long maxLength)
{
    const long max = static_cast<long>(maxLength);
    const size_t len = text.size();
    const size_t none = wxString::npos;
    wxString result;
    size_t lineStart = 0;

    while (lineStart < len) {
        long lineWidth = 0;
        size_t wrapPos = none;
        bool ampersand = false;
        bool lineEnded = false;
        for (size_t i = lineStart; i < len; ++i) {
            const wxUniChar c = text[i];
            // A single '&' is a mnemonic marker and takes no width; "&&" counts as one displayed
            // '&'.
            if (c == '&') {
                if (!ampersand) {
                    ampersand = true;
                    continue;
                }
                ampersand = false;
            }
            const int width = CharWidth(parent, c);
            // A character wider than a whole line cannot be placed, so false is returned and text
            // is left unchanged.
            if (width > max) {
                return false;
            }
            lineWidth += width;
            // An existing newline ends the line as it is, newline included.
            if (c == '\n') {
                result += text.Mid(lineStart, i - lineStart + 1);
                lineStart = i + 1;
                lineEnded = true;
                break;
            }
            // A wrap point lies before a space, before a character at or above 128, or after such
            // a character. It never lies at a line's first character or before a character in the
            // no-wrap set.
            if (i != lineStart && !IsNoWrap(c)) {
                const bool high = c.GetValue() >= 128;
                if (c == ' ' || high || text[i - 1].GetValue() >= 128) {
                    wrapPos = i;
                }
            }
            // Once the width passes max, the line is cut at the last wrap point. A space there is
            // dropped, so it begins neither line.
            if (lineWidth > max && wrapPos != none) {
                wxString line = text.Mid(lineStart, wrapPos - lineStart);
                if (line.EndsWith(wxS(" "))) {
                    line.RemoveLast();
                }
                result += line + wxS("\n");
                lineStart = text[wrapPos] == ' ' ? wrapPos + 1 : wrapPos;
                lineEnded = true;
                break;
            }
        }
        if (lineEnded) {
            continue;
        }
        // The text ran out while over max: it is cut once more at the last wrap point, or the call
        // fails if there is none.
        if (lineWidth > max) {
            if (wrapPos == none) {
                return false;
            }
            result += text.Mid(lineStart, wrapPos - lineStart) + wxS("\n");
            lineStart = text[wrapPos] == ' ' ? wrapPos + 1 : wrapPos;
        }
        result += text.Mid(lineStart);
        break;
    }
    text = result;
    return true;
}

wxString CWrapEngine::UnwrapText(const wxString& text) const
{
    // For Chinese, a newline vanishes after a character of code 127 or more (or at the start) when
    // a similar character, "(&" or a no-wrap character is next to it. Otherwise it becomes a
    // space, and carriage returns are dropped.
    if (m_chinese) {
        wxString out;
        const size_t len = text.size();
        for (size_t i = 0; i < len; ++i) {
            const wxUniChar c = text[i];
            if (c == '\r') {
                continue;
            }
            if (c != '\n') {
                out += c;
                continue;
            }
            const bool prevHigh = i == 0 || text[i - 1].GetValue() >= 127;
            const bool prevNoWrap = i != 0 && IsNoWrap(text[i - 1]);
            const bool nextHigh = i + 1 < len && text[i + 1].GetValue() > 126;
            const bool nextMnemonic = text.Mid(i + 1, 2) == wxS("(&");
            if (!(prevHigh && (nextHigh || nextMnemonic || prevNoWrap))) {
                out += ' ';
            }
        }
        return out;
    }

    wxString unwrapped = text;
    // A newline after "&&" is handled first. For example, "a&&\nb" becomes "a&&b", while " &&\nb"
    // becomes " && b". The loop stops at a match at position 0.
    for (size_t pos = unwrapped.find(wxS("&&\n")); pos != wxString::npos && pos != 0;
         pos = unwrapped.find(wxS("&&\n"))) {
        unwrapped.replace(pos, 3, unwrapped[pos - 1] == ' ' ? wxS("&& ") : wxS("&&"));
    }
    unwrapped.Replace(wxS("\n"), wxS(" "));
    unwrapped.Replace(wxS("\r"), wxString());
    return unwrapped;
}

bool CWrapEngine::WrapControlLabel(wxWindow* parent, int id, unsigned long maxLength)
{
    // Only static texts are wrapped; a missing id or any other control returns false.
    auto* text = dynamic_cast<wxStaticText*>(parent->FindWindow(id));
    if (!text) {
        return false;
    }
    wxString label = text->GetLabel();
    if (!WrapText(parent, label, maxLength)) {
        return false;
    }
    text->SetLabel(label);
    return true;
}

int CWrapEngine::WrapRecursive(wxWindow* window, wxSizer* sizer, int max)
{
    // A width below 1 fails at once; this also stops descent into sub-sizers that have become too
    // narrow.
    if (max < 1) {
        return wrapResultFailed;
    }
    int result = 0;
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (!item || !item->IsShown()) {
            continue;
        }
        const int rborder = (item->GetFlag() & wxRIGHT) ? item->GetBorder() : 0;
        const int lborder = (item->GetFlag() & wxLEFT) ? item->GetBorder() : 0;
        wxSize min = item->GetMinSize();
        if (!min.IsFullySpecified()) {
            min = item->CalcMin();
        }
        // An item that fits within max, counting its position and borders, is left alone.
        if (min.x + item->GetPosition().x + lborder + rborder <= max) {
            continue;
        }

        if (wxWindow* child = item->GetWindow()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                const int x = text->GetRect().x;
                // When no room is left after the text's x, its right border and 2 pixels, the text
                // is skipped rather than failing.
                if (max - x - rborder - 2 <= 0) {
                    continue;
                }
                wxString label = text->GetLabel();
                // A negative x is treated as 0. For example, with max 400, x 20 and rborder 5, the
                // wrap width is 400 - 20 - 5 - 2 = 373.
                if (!WrapText(text, label, static_cast<unsigned long>(max - std::max(0, x) - rborder - 2))) {
                    return result | wrapResultFailed;
                }
                text->SetLabel(label);
                result |= wrapResultWrapped;
            }
            else if (auto* book = dynamic_cast<wxNotebook*>(child)) {
                int maxPageWidth = 0;
                for (size_t i = 0; i < book->GetPageCount(); ++i) {
                    maxPageWidth = std::max(maxPageWidth, book->GetPage(i)->GetRect().GetWidth());
                }
                // GTK places and sizes the pages only when the notebook is
                // first shown, and dialogs are wrapped before that: then the
                // notebook's frame around a page is what it says it adds.
                const bool pagesPlaced = book->IsShownOnScreen();
                for (size_t i = 0; i < book->GetPageCount(); ++i) {
                    wxWindow* page = book->GetPage(i);
                    if (!page->GetSizer()) {
                        continue;
                    }
                    const wxRect rect = book->GetRect();
                    // With placed pages, the width is the widest page plus the room max leaves
                    // right of the notebook, minus the page's offset. With unplaced pages, it is
                    // max minus the notebook's x, its border and its frame width.
                    const int pageMax = pagesPlaced
                                            ? maxPageWidth + max - rect.x - page->GetRect().x - rborder - rect.width
                                            : max - rect.x - rborder - book->CalcSizeFromPage(wxSize(0, 0)).x;
                    result |= WrapRecursive(window, page->GetSizer(), pageMax);
                    if (result & wrapResultFailed) {
                        return result;
                    }
                }
            }
            else if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child) ||
                     dynamic_cast<wxChoice*>(child)) {
                // A check box, radio button or choice that extends past the width cannot be
                // wrapped, so this width fails.
                return result | wrapResultFailed;
            }
        }
        else if (wxSizer* subSizer = item->GetSizer()) {
            int extraBorder = 0;
            wxWindow* subWindow = window;
            if (auto* boxSizer = dynamic_cast<wxStaticBoxSizer*>(subSizer)) {
                int top = 0;
                int other = 0;
                boxSizer->GetStaticBox()->GetBordersForSizer(&top, &other);
                // A static box narrows its contents by its side border on both sides, and its
                // children are measured relative to the box.
                extraBorder = 2 * other;
                subWindow = boxSizer->GetStaticBox();
            }
            result |= WrapRecursive(subWindow, subSizer, max - extraBorder - lborder - rborder);
            if (result & wrapResultFailed) {
                return result;
            }
        }
    }
    if (auto* boxSizer = dynamic_cast<wxStaticBoxSizer*>(sizer)) {
        // The box's cached best size depended on the labels just changed, so it is dropped.
        boxSizer->GetStaticBox()->InvalidateBestSize();
    }
    return result;
}

bool CWrapEngine::UnwrapRecursive(wxWindow* window, wxSizer* sizer)
{
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (!item) {
            continue;
        }
        if (wxWindow* child = item->GetWindow()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                // Every label is unwrapped, hidden ones too, unlike WrapRecursive, which skips
                // hidden items.
                text->SetLabel(UnwrapText(text->GetLabel()));
            }
            else if (auto* book = dynamic_cast<wxNotebook*>(child)) {
                for (size_t i = 0; i < book->GetPageCount(); ++i) {
                    if (wxSizer* pageSizer = book->GetPage(i)->GetSizer()) {
                        UnwrapRecursive(window, pageSizer);
                    }
                }
            }
        }
        else if (wxSizer* subSizer = item->GetSizer()) {
            UnwrapRecursive(window, subSizer);
        }
    }
    return true;
}

void CWrapEngine::RestoreWrappedLabels(const std::vector<int>& results, std::vector<wxWindow*>& windows,
                                       bool removeFitting)
{
    // results and windows are matched by index. With removeFitting, a window whose trial wrapped
    // nothing (result 0) is dropped, so later trials skip it.
    size_t w = 0;
    for (int result : results) {
        if (w >= windows.size()) {
            break;
        }
        wxWindow* window = windows[w];
        UnwrapRecursive(window, window->GetSizer());
        window->GetSizer()->Layout();
        if (removeFitting && result == 0) {
            windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(w));
        }
        else {
            ++w;
        }
    }
}

bool CWrapEngine::WrapWindowToRatio(wxWindow* window, double ratio, const wxString& name, wxSize canvas,
                                    wxSize minimum)
{
    std::vector<wxWindow*> windows{window};
    return WrapToRatio(windows, ratio, name, canvas, minimum);
}

bool CWrapEngine::WrapToRatio(std::vector<wxWindow*>& windows, double ratio, const wxString& name, wxSize canvas,
                              wxSize minimum)
{
    // A positive cached width skips the search: each window with a sizer is wrapped at that width
    // and fitted.
    if (const int cached = GetWidthFromCache(name); cached > 0) {
        for (wxWindow* window : windows) {
            if (wxSizer* sizer = window->GetSizer()) {
                sizer->Layout();
                WrapRecursive(window, sizer, cached);
                sizer->Layout();
                FitWrapped(window);
            }
        }
        return true;
    }

    // The search may drop entries from windows; this copy is the list the final wrap applies to.
    const std::vector<wxWindow*> all = windows;
    wxSize size = minimum;
    for (wxWindow* window : windows) {
        wxSizer* sizer = window->GetSizer();
        if (!sizer) {
            return false;
        }
        sizer->Layout();
        size.IncTo(sizer->GetMinSize());
    }

    const double currentRatio =
        static_cast<double>(size.x + canvas.x) / static_cast<double>(size.y + canvas.y);
    // Already narrow enough for the ratio, so nothing is wrapped.
    if (ratio >= currentRatio) {
        return true;
    }

    // Bisection bounds: the current width is the upper bound. The lower bound starts at the
    // smaller of width and height, less the canvas width when that is smaller. For example,
    // 600x200 with canvas 0 gives 200..600 and a first trial of 400.
    int max = size.x;
    int min = std::min(size.x, size.y);
    if (canvas.x < min) {
        min -= canvas.x;
    }
    int desiredWidth = (max + min) / 2;
    double bestDiff = currentRatio - ratio;
    int bestWidth = max;

    for (;;) {
        ++g_searchTrials;
        std::vector<int> results;
        wxSize trial = minimum;
        for (wxWindow* window : windows) {
            wxSizer* sizer = window->GetSizer();
            const int res = WrapRecursive(window, sizer, desiredWidth);
            if (res & wrapResultWrapped) {
                sizer->Layout();
            }
            results.push_back(res);
            const wxSize sizerMin = sizer->GetMinSize();
            trial.IncTo(sizerMin);
            // A window that stays wider than the trial width ends the trial early, and the
            // remaining windows are not tried.
            if (sizerMin.x > desiredWidth) {
                break;
            }
        }

        // Still too wide even when wrapped: the trial moves halfway toward max, and the search
        // stops once within 5 pixels.
        if (trial.x > desiredWidth) {
            RestoreWrappedLabels(results, windows, true);
            min = desiredWidth;
            if (max - desiredWidth < 5) {
                break;
            }
            desiredWidth = (desiredWidth + max) / 2;
            continue;
        }

        const double newRatio = static_cast<double>(trial.x + canvas.x) / static_cast<double>(trial.y + canvas.y);
        // Too tall for the ratio: the lower bound rises to the trial's actual width, or to the
        // trial width when min was already at least that.
        if (newRatio < ratio) {
            RestoreWrappedLabels(results, windows, true);
            if (ratio - newRatio < bestDiff) {
                bestDiff = ratio - newRatio;
                bestWidth = std::max(desiredWidth, trial.x);
            }
            min = min >= trial.x ? desiredWidth : trial.x;
        }
        else if (newRatio > ratio) {
            RestoreWrappedLabels(results, windows, false);
            if (newRatio - ratio < bestDiff) {
                bestDiff = newRatio - ratio;
                bestWidth = std::max(desiredWidth, trial.x);
            }
            // The actual width equals the upper bound, so no further progress is possible.
            if (max == trial.x) {
                break;
            }
            max = std::max(desiredWidth, trial.x);
        }
        else {
            RestoreWrappedLabels(results, windows, false);
            break;
        }
        if (max - min < 2) {
            break;
        }
        desiredWidth = (min + max) / 2;
    }

    // Every original window is wrapped at the closest width found, windows that changed are
    // fitted, and the width is cached under name.
    for (wxWindow* window : all) {
        wxSizer* sizer = window->GetSizer();
        if (WrapRecursive(window, sizer, bestWidth) & wrapResultWrapped) {
            sizer->Layout();
            FitWrapped(window);
        }
    }
    SetWidthToCache(name, bestWidth);
    return true;
}

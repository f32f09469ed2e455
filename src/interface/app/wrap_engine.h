#pragma once

// Puts line breaks into the static texts of dialogs so that a dialog gets a
// pleasant width-to-height ratio. Every dialog of the client is a wrap engine
// (it keeps its measuring font and character widths for its own texts); the
// application holds one more for code that wraps windows it did not make.
// Chinese and Japanese texts may break before nearly any character, other
// languages only at blanks and, inside URLs, after "/", "?" and "&".

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>
#include <map>
#include <vector>

class CLocalPath;
class wxSizer;
class wxWindow;

class CWrapEngine
{
public:
    CWrapEngine();
    virtual ~CWrapEngine();

    CWrapEngine(const CWrapEngine&) = delete;
    CWrapEngine& operator=(const CWrapEngine&) = delete;

    enum : int
    {
        wrapResultFailed = 1,
        wrapResultWrapped = 2
    };

    // Breaks `text` into lines at most `maxLength` pixels wide, measured with
    // `parent`. False (text unchanged) only when a Chinese or Japanese text
    // cannot be made that narrow.
    bool WrapText(wxWindow* parent, wxString& text, unsigned long maxLength);
    // Takes out the breaks WrapText put in.
    wxString UnwrapText(const wxString& text) const;

    // Finds the control below `parent`, wraps its label and sets it.
    bool WrapControlLabel(wxWindow* parent, int id, unsigned long maxLength);

    // The static texts of a sizer tree; returns wrapResult bits.
    int WrapRecursive(wxWindow* window, wxSizer* sizer, int max);
    bool UnwrapRecursive(wxWindow* window, wxSizer* sizer);

    // Searches the wrap width that brings the windows nearest to `ratio`
    // (width / height, `canvas` added to both sides of the division) and
    // applies it. With a name the width is remembered in the layout cache and
    // taken from there next time. Windows that fit are dropped from `windows`.
    bool WrapToRatio(std::vector<wxWindow*>& windows, double ratio, const wxString& name = wxString(),
                     wxSize canvas = wxSize(), wxSize minimum = wxSize());
    bool WrapWindowToRatio(wxWindow* window, double ratio, const wxString& name = wxString(),
                           wxSize canvas = wxSize(), wxSize minimum = wxSize());

    // The layout cache "layout.xml" in the settings directory. LoadCache
    // validates it against this build, the XRC files of the resources, the
    // dialog font and the language's catalogue, emptying what changed; after
    // a failed load or save caching stays off for the run. The first form
    // takes the folders from the application.
    static bool LoadCache();
    static bool LoadCache(const CLocalPath& resourceDir, const CLocalPath& localesDir);
    static void ClearCache();
    // The remembered width of a named dialog; 0 when there is none.
    static int GetWidthFromCache(const wxString& name);
    static void SetWidthToCache(const wxString& name, int width);

    // The language code the engines read when they are made (the active
    // locale's name, "zh_CN"); tests replace it. An empty function restores
    // the application's. Returns the previous one.
    using LanguageCodeSource = std::function<wxString()>;
    static LanguageCodeSource SetLanguageCodeSource(LanguageCodeSource source);

    // How many widths the search of WrapToRatio tried since the start.
    static int SearchTrials();

private:
    bool WrapTextCjk(wxWindow* parent, wxString& text, unsigned long maxLength);
    int CharWidth(wxWindow* parent, wxUniChar c);
    bool IsNoWrap(wxUniChar c) const;
    void RestoreWrappedLabels(const std::vector<int>& results, std::vector<wxWindow*>& windows, bool removeFitting);

    static bool m_useCache;

    std::map<wxUniChar::value_type, int> m_charWidths;
    bool m_wrapOnEveryChar{};
    bool m_chinese{};
    wxString m_noWrapChars;
    wxFont m_font;
    int m_spaceWidth{-1};
};

// The catalogue folder below `dir` for a locale name ("de_DE@euro" tries
// "de_DE@euro", "de_DE", "de"): "<name>" or "<name>/LC_MESSAGES"; empty
// when there is no "kestrelon.mo".
wxString GetLocaleFile(const wxString& dir, wxString name);

/*
 * Turns timestamps into local date or date-and-time text, using patterns taken from the date and
 * time options. Formats() creates a single Impl on first use; it reads both options and registers
 * for changes to them, so later calls pick up new settings. An option value of "1" selects a fixed
 * numeric pattern. A value of "2" followed by a pattern selects that pattern when VerifyTimeFormat
 * accepts it. Anything else falls back to the locale's %x or %X. Timestamps accurate only to the
 * day get the date alone.
 */
#include "interface/time_format.h"

#include "engine/option_change_event_handler.h"
#include "interface/option_table.h"
#include "interface/options.h"

namespace {

// The formats of the options, rebuilt when one of them changes.
class Impl final : public COptionChangeEventHandler
{
public:
    Impl()
    {
        ReadFormats();
        RegisterOption(OPTION_DATE_FORMAT);
        RegisterOption(OPTION_TIME_FORMAT);
    }

    void OnOptionsChanged(const changed_options_t&) override { ReadFormats(); }

    wxString m_dateFormat;
    wxString m_dateTimeFormat;

private:
    // A "2" with a format after it gives that format when it renders at all.
    static bool CustomFormat(const wxString& value, wxString& format)
    {
        // For example, "2%d.%m.%Y" yields "%d.%m.%Y". A bare "2" yields an empty pattern, and
        // VerifyTimeFormat decides whether it is accepted.
        if (value.empty() || value[0] != '2') {
            return false;
        }
        format = value.Mid(1);
        return VerifyTimeFormat(format);
    }

    void ReadFormats()
    {
        COptions* options = COptions::Get();
        // Without an options object both values are empty, and the locale defaults are used.
        const wxString date = options ? options->GetStringOption(OPTION_DATE_FORMAT) : wxString();
        const wxString time = options ? options->GetStringOption(OPTION_TIME_FORMAT) : wxString();

        wxString custom;
        if (date == wxS("1")) {
            m_dateFormat = wxS("%Y-%m-%d");
        }
        else if (CustomFormat(date, custom)) {
            m_dateFormat = custom;
        }
        else {
            m_dateFormat = wxS("%x");
        }

        // The date-time pattern always starts with the chosen date pattern and a space. When both
        // options are "1" it becomes "%Y-%m-%d %H:%M".
        m_dateTimeFormat = m_dateFormat + wxS(" ");
        if (time == wxS("1")) {
            m_dateTimeFormat += wxS("%H:%M");
        }
        else if (CustomFormat(time, custom)) {
            m_dateTimeFormat += custom;
        }
        else {
            m_dateTimeFormat += wxS("%X");
        }
    }
};

Impl& Formats()
{
    // Built on the first call to Formats(), which is when the options are first read and the
    // change handler registered.
    static Impl impl;
    return impl;
}

}  // namespace

wxString CTimeFormat::Format(const CTimestamp& time)
{
    if (!time.IsValid()) {
        return wxString();
    }
    if (time.GetAccuracy() == CTimestamp::days) {
        return FormatDate(time.GetTime());
    }
    return FormatDateTime(time.GetTime());
}

wxString CTimeFormat::FormatDate(const wxDateTime& time)
{
    return time.Format(Formats().m_dateFormat, wxDateTime::Local);
}

wxString CTimeFormat::FormatDateTime(const wxDateTime& time)
{
    return time.Format(Formats().m_dateTimeFormat, wxDateTime::Local);
}

const wxString& CTimeFormat::Conversions()
{
    // What the framework's strftime-style formatting renders for every date
    // it can hold, also outside the C library's range.
    static const wxString conversions = wxS("aAbBcdHIjlmMpSUwWxXyYzZ");
    return conversions;
}

// Every % must be followed by another % (a literal percent sign) or by a letter from
// Conversions(). A % at the very end fails. For example, "%Y-%q" fails at q, while "100%%" passes.
bool CTimeFormat::UsesKnownConversions(const wxString& format)
{
    const wxString& known = Conversions();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        if (++i >= format.size()) {
            return false;
        }
        if (format[i] != '%' && known.Find(format[i]) == wxNOT_FOUND) {
            return false;
        }
    }
    return true;
}

/*
 * Turns timestamps into display text with two format strings held by one lazily built Impl.
 * Formats() creates it on first use; it reads the Date Format and Time Format options and
 * registers for their changes, so later edits rebuild both strings. FormatDate and FormatDateTime
 * pick the date or the date-and-time string and pass it to FormatLocal. FormatLocal converts the
 * time to local broken-down time and renders it with wcsftime.
 */
#include "interface/app/time_format.h"

#include "engine/option_change_event_handler.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

// The formats of the options, rebuilt when one of them changes.
class Impl final : public COptionChangeEventHandler
{
public:
    Impl()
    {
        // Read before registering, so both strings are set even if no change ever arrives.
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
        // An empty value, or one not starting with '2', is no custom format, and the caller falls
        // back to the locale form.
        if (value.empty() || value[0] != '2') {
            return false;
        }
        format = value.Mid(1);
        return VerifyTimeFormat(format);
    }

    void ReadFormats()
    {
        COptions* options = COptions::Get();
        // Without an options object both read as empty, so the strings become the locale forms
        // "%x" and "%x %X".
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

        // The date-time string always starts with the date string and a space; for example, with
        // both options "1" it is "%Y-%m-%d %H:%M".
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
    // A function-local static, so the options are first read at the first formatting call, not at
    // program start.
    static Impl impl;
    return impl;
}

// strftime in local time; also before 1970, where the framework's own
// formatting knows fewer conversions.
wxString FormatLocal(const wxDateTime& time, const wxString& format)
{
    if (!time.IsValid()) {
        return wxString();
    }
    const long long milliseconds = time.GetValue().GetValue();
    // Rounded down, also before 1970.
    const auto seconds = static_cast<time_t>((milliseconds >= 0 ? milliseconds : milliseconds - 999) / 1000);
    tm local{};
    if (!localtime_r(&seconds, &local)) {
        return wxString();
    }
    const std::wstring wide = format.ToStdWstring();
    std::vector<wchar_t> buffer(256);
    for (;;) {
        const size_t length = wcsftime(buffer.data(), buffer.size(), wide.c_str(), &local);
        // 0 is also an empty result: a larger buffer settles it.
        if (length > 0 || buffer.size() >= 8192) {
            return wxString(buffer.data(), length);
        }
        // Sizes tried are 256, 1024, 4096 and then 16384; after that a zero length is returned as
        // an empty string.
        buffer.resize(buffer.size() * 4);
    }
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
    return FormatLocal(time, Formats().m_dateFormat);
}

wxString CTimeFormat::FormatDateTime(const wxDateTime& time)
{
    return FormatLocal(time, Formats().m_dateTimeFormat);
}

/*
 * Formats byte counts either as exact grouped numbers or as sizes rounded up into prefixed units.
 * All formatting shares one set of locale separators under a mutex and one translated byte letter.
 * Format picks the path: unit formats go through FormatInUnits, and bytes go through FormatNumber
 * plus a plural suffix. FormatWithOptions reads the format from the options first, and
 * SetSeparators may fix the separators before their first lookup.
 */
#include "engine/size_format_base.h"

#include "engine/option_index.h"
#include "engine/options_base.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include <cassert>
#include <mutex>

namespace {

// Indexed by power, so index 1 is K and 6 is E; index 0 is never appended.
const char kPrefixes[] = " KMGTPE";

struct Separators
{
    bool filled{false};
    wxString thousands;
    wxString decimal;
};

std::mutex separators_mutex;
Separators separators;

void FillSeparators(const wxString& thousands, const wxString& decimal)
{
    separators.filled = true;
    separators.thousands = thousands;
    // An empty decimal separator is stored as ".", so a unit size never runs its whole and
    // fraction digits together.
    separators.decimal = decimal.empty() ? wxString(".") : decimal;
}

// Copies, so the caller needs no lock while it formats.
Separators GetSeparators()
{
    std::lock_guard<std::mutex> lock(separators_mutex);
    // The locale is read only on the first lookup, and only if SetSeparators has not filled the
    // separators before then.
    if (!separators.filled) {
        FillSeparators(wxLocale::GetInfo(wxLOCALE_THOUSANDS_SEP, wxLOCALE_CAT_NUMBER),
                       wxLocale::GetInfo(wxLOCALE_DECIMAL_POINT, wxLOCALE_CAT_NUMBER));
    }
    return separators;
}

// The byte unit letter of the translation catalogue, looked up once.
wxString ByteUnit()
{
    static const wxString letter = [] {
        const wxString translated = _("B <Unit symbol for bytes. Only translate first letter>");
        return translated.empty() ? wxString("B") : translated.Left(1);
    }();
    return letter;
}

}  // namespace

void CSizeFormatBase::SetSeparators(const wxString& thousands, const wxString& decimal)
{
    std::lock_guard<std::mutex> lock(separators_mutex);
    FillSeparators(thousands, decimal);
}

wxString CSizeFormatBase::Format(COptionsBase& options, int64_t size, bool add_bytes_suffix, _format format,
                                 bool thousands_separator, int num_decimal_places)
{
    assert(format != formats_count);
    if (format != SIZE_FORMAT_BYTES && format != formats_count) {
        return FormatInUnits(size, format, num_decimal_places);
    }

    const wxString number = FormatNumber(options, size, &thousands_separator);
    if (!add_bytes_suffix) {
        return number;
    }
    // Plural rules only need the last digits; the count must fit the
    // catalogue's counter.
    const int64_t n = size <= 1000000000 ? size : size % 1000000000 + 1000000000;
    return wxString::Format(wxPLURAL("%s byte", "%s bytes", static_cast<unsigned int>(n)), number);
}

wxString CSizeFormatBase::FormatInUnits(int64_t size, _format format, int num_decimal_places)
{
    if (size < 0) {
        size = 0;
    }
    const int64_t divider = format == SIZE_FORMAT_DECIMAL ? 1000 : 1024;

    // `carry` records that something below the remainder was cut off.
    int power = 0;
    int64_t remainder = 0;
    bool carry = false;
    // Divides only while size exceeds the divider, so 1024 bytes in IEC stays "1024 B" and 1025
    // becomes 1 KiB with remainder 1; at most six steps, up to E.
    while (size > divider && power < 6) {
        if (remainder) {
            carry = true;
        }
        remainder = size % divider;
        size /= divider;
        ++power;
    }

    wxString fraction;
    if (!num_decimal_places) {
        // Without decimals, any cut-off part rounds up: 1025 bytes gives "2 KiB".
        if (remainder || carry) {
            ++size;
        }
    }
    else if (power) {
        // A decimal remainder is already in thousandths; a binary one is scaled, and carry adds
        // one so lost lower bits still round up. Trace: 1,536,000 bytes in IEC ends with size 1
        // and remainder 476, which gives 465 thousandths.
        if (format != SIZE_FORMAT_DECIMAL) {
            if (carry) {
                ++remainder;
                carry = false;
            }
            remainder = (remainder * 1000 + divider - 1) / divider;  // thousandths, rounded up
        }

        int64_t digits;
        int64_t largest;
        switch (num_decimal_places) {
        case 2:
            carry = carry || remainder % 10;
            digits = remainder / 10;
            largest = 99;
            break;
        case 3:
            digits = remainder;
            largest = 999;
            break;
        default:
            // Any other place count is treated as 1, so 465 thousandths gives digit 4, then carry
            // from the 65 makes it 5: "1.5 MiB".
            num_decimal_places = 1;
            carry = carry || remainder % 100;
            digits = remainder / 100;
            largest = 9;
            break;
        }
        if (carry) {
            ++digits;
        }
        // A rounded-up fraction past its largest value moves into the whole part: digit 10 with
        // one place becomes 0 and size gains one, giving "2.0".
        if (digits > largest) {
            digits = 0;
            ++size;
        }
        fraction = wxString::Format("%d", static_cast<int>(digits));
        // Pads on the left with zeros, so digit 5 with three places reads "005".
        fraction.Pad(static_cast<size_t>(num_decimal_places) - fraction.size(), '0', false);
    }

    wxString result = wxString::Format("%lld", static_cast<long long>(size));
    if (!fraction.empty()) {
        result += GetSeparators().decimal + fraction;
    }
    result += ' ';
    if (power) {
        result += kPrefixes[power];
        if (format == SIZE_FORMAT_IEC) {
            result += 'i';
        }
    }
    return result + ByteUnit();
}

wxString CSizeFormatBase::FormatWithOptions(COptionsBase& options, int64_t size, bool add_bytes_suffix)
{
    int format = options.GetIntOption(OPTION_SIZE_FORMAT);
    // An out-of-range option value falls back to exact bytes.
    if (format < 0 || format >= formats_count) {
        format = SIZE_FORMAT_BYTES;
    }
    return Format(options, size, add_bytes_suffix, static_cast<_format>(format),
                  options.GetIntOption(OPTION_SIZE_USETHOUSANDSEP) != 0,
                  options.GetIntOption(OPTION_SIZE_DECIMALPLACES));
}

wxString CSizeFormatBase::FormatNumber(COptionsBase& options, int64_t value, const bool* thousands_separator)
{
    // The magnitude as unsigned, so that the smallest value has one too.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const wxString digits = wxString::Format("%llu", static_cast<unsigned long long>(magnitude));

    wxString separator;
    if (options.GetIntOption(OPTION_SIZE_USETHOUSANDSEP) && (!thousands_separator || *thousands_separator)) {
        separator = GetSeparators().thousands;
    }

    wxString result = value < 0 ? wxString("-") : wxString();
    if (separator.empty()) {
        return result + digits;
    }
    const size_t len = digits.size();
    for (size_t i = 0; i < len; ++i) {
        // A separator goes before each digit that has a multiple of three digits after it:
        // "1234567" gives "1,234,567".
        if (i && (len - i) % 3 == 0) {
            result += separator;
        }
        result += digits[i];
    }
    return result;
}

wxString CSizeFormatBase::FormatUnit(COptionsBase& options, int64_t value, int power, int base)
{
    return FormatNumber(options, value) + ' ' + GetUnit(options, power, base);
}

wxString CSizeFormatBase::GetUnit(COptionsBase& options, int power, int base)
{
    assert(power >= 1 && power <= 6);
    wxString unit;
    if (power >= 1) {
        unit = kPrefixes[power > 6 ? 6 : power];
        // The "i" is added for any base other than 1000, unless the option selects the short
        // binary format.
        if (base != 1000 && options.GetIntOption(OPTION_SIZE_FORMAT) != SIZE_FORMAT_BINARY_SHORT) {
            unit += 'i';
        }
    }
    return unit + ByteUnit();
}

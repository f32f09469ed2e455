#pragma once

// Byte counts as the user reads them: exact counts with thousands separators
// ("1,234,567 bytes") or sizes in units ("1.5 MiB", "1.6 MB"). Engine and
// interface format through these functions with their options, so both show
// sizes the same way.

#include <wx/string.h>

#include <cstdint>

class COptionsBase;

class CSizeFormatBase
{
public:
    // The values of the "Size format" option.
    enum _format
    {
        SIZE_FORMAT_BYTES,         // exact count, grouped digits
        SIZE_FORMAT_IEC,           // units of 1024: KiB, MiB, ...
        SIZE_FORMAT_BINARY_SHORT,  // units of 1024 without the "i": KB, MB, ...
        SIZE_FORMAT_DECIMAL,       // units of 1000: KB, MB, ...
        formats_count              // not a format
    };

    CSizeFormatBase() = delete;

    // Unit formats raise sizes to the next shown digit, never cut them down.
    // Negative sizes count as 0 there; decimal places 0 to 3 (others: 1).
    static wxString Format(COptionsBase& options, int64_t size, bool add_bytes_suffix, _format format,
                           bool thousands_separator, int num_decimal_places);

    // Format() with the format, separator and decimal places of the options.
    static wxString FormatWithOptions(COptionsBase& options, int64_t size, bool add_bytes_suffix = false);

    // The value in decimal digits, grouped in threes when the options enable
    // the separator and `thousands_separator` (if given) does not forbid it.
    static wxString FormatNumber(COptionsBase& options, int64_t value, const bool* thousands_separator = nullptr);

    // A value that already is in a unit (a speed limit in KiB/s): "100 KiB".
    static wxString FormatUnit(COptionsBase& options, int64_t value, int power, int base = 1024);

    // The unit symbol of a power (1 K to 6 E) of 1000 or 1024: "KB" for base
    // 1000, "KB" with the short binary format, "KiB" otherwise.
    static wxString GetUnit(COptionsBase& options, int power, int base = 1024);

    // The locale's separators are read from the process's locale the first
    // time a size is formatted and kept from then on. The interface (and a
    // test) may fix them earlier; an empty decimal separator stands for ".".
    static void SetSeparators(const wxString& thousands, const wxString& decimal);

private:
    static wxString FormatInUnits(int64_t size, _format format, int num_decimal_places);
};

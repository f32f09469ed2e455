/*
 * Binds the engine's size formatter to the options store, so each call reads the current size
 * options. Get() is dereferenced without a check, so these may run only between COptions::Create()
 * and Destroy().
 */
#include "interface/app/size_format.h"

#include "interface/app/options.h"

wxString FormatSize(int64_t size, bool add_bytes_suffix)
{
    return CSizeFormatBase::FormatWithOptions(*COptions::Get(), size, add_bytes_suffix);
}

wxString FormatSizeExplicit(int64_t size, bool add_bytes_suffix, CSizeFormatBase::_format format,
                            bool thousands_separator, int num_decimal_places)
{
    return CSizeFormatBase::Format(*COptions::Get(), size, add_bytes_suffix, format, thousands_separator,
                                   num_decimal_places);
}

wxString FormatSizeInUnit(int64_t value, int power, int base)
{
    return CSizeFormatBase::FormatUnit(*COptions::Get(), value, power, base);
}

wxString GetSizeUnitName(int power, int base)
{
    return CSizeFormatBase::GetUnit(*COptions::Get(), power, base);
}

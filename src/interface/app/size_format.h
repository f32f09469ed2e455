#pragma once

// Sizes as the interface shows them: the engine's size formatter bound to
// the options store (which must exist).

#include "engine/size_format_base.h"

#include <wx/string.h>

#include <cstdint>

// With the user's "Size format", "Size thousands separator" and "Size
// decimal places".
wxString FormatSize(int64_t size, bool add_bytes_suffix = false);
wxString FormatSizeExplicit(int64_t size, bool add_bytes_suffix, CSizeFormatBase::_format format,
                            bool thousands_separator, int num_decimal_places);
// A value already in a unit: "100 KiB".
wxString FormatSizeInUnit(int64_t value, int power, int base = 1024);
// The unit's name alone: "KiB", or "KB" with the short binary format.
wxString GetSizeUnitName(int power, int base = 1024);

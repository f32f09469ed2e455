#pragma once

// What the engine needs of the options store: every setting is addressed by
// its index (0 to 127, see option_index.h for the engine's own) and has a
// fixed type, number or text. The interface's store implements this; the
// engine context receives it and it outlives the context and every engine.

#include <wx/string.h>

class COptionsBase
{
public:
    // Indices run from 0 to kOptionCount - 1.
    static constexpr unsigned int kOptionCount = 128;

    COptionsBase() = default;
    virtual ~COptionsBase() = default;

    COptionsBase(const COptionsBase&) = delete;
    COptionsBase& operator=(const COptionsBase&) = delete;

    // Any thread. An index above 127 gives 0; a text option gives the number
    // its text reads as (0 when it is none).
    virtual int GetIntOption(unsigned int nID) = 0;

    // Any thread. An index above 127 gives the empty text; a number option
    // gives its decimal form.
    virtual wxString GetStringOption(unsigned int nID) = 0;

    // False for an index above 127. A number option takes the text as a
    // base-10 number (false when it is none). Only a call from the GUI
    // thread saves and announces the change; from any other thread the new
    // value lives in memory only.
    virtual bool SetStringOption(unsigned int nID, const wxString& value) = 0;

    // False for an index above 127 or a text option. The store may replace an
    // out-of-range value by its fallback before storing it.
    virtual bool SetIntOption(unsigned int nID, int value) = 0;
};

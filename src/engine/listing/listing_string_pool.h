#pragma once

// Permission and owner texts repeat across the entries of a listing and
// across listings: equal texts share one object. The pool lives as long as
// the process and is used from the engine's event-loop thread only. It holds
// at most kMaxTexts texts; when a new one would exceed that it starts afresh,
// so many listings with ever new texts cannot make it grow without bound
// (entries made before keep their objects).

#include "engine/refcount.h"

#include <wx/string.h>

#include <cstddef>

class CListingStringPool
{
public:
    static constexpr size_t kMaxTexts = 4096;

    // The shared object holding `text`.
    static CRefcountObject<wxString> GetPooledString(const wxString& text);
    // The same for characters a listing line holds: no text is made unless
    // the pool lacks it.
    static CRefcountObject<wxString> GetPooledString(const wchar_t* text, size_t length);

    // The pooled empty text (every recogniser starts its entry with it).
    static CRefcountObject<wxString> Empty();

    static size_t Size();
};

#pragma once

// A long path made to fit a width: its middle replaced by " … ", keeping
// at least 10 characters on each side.

#include <wx/string.h>

#include <functional>

// `width` measures a text in pixels. Paths that fit `limit`, and paths of
// fewer than 20 characters, are returned unchanged.
wxString ShortenToWidth(const wxString& path, int limit, const std::function<int(const wxString&)>& width);

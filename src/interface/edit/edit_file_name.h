#pragma once

// Names of the local copies of files opened for editing.

#include <wx/string.h>

// Shortens `name` so that `dir` followed by it has at most `limit`
// characters and the name at most `limit` bytes in UTF-8 (so that a
// numbered variant made for a lower limit still fits in 255). The
// extension (the last "." and what follows) is kept and the part before it
// is cut; a name without "." is cut itself. Empty when even the extension
// does not fit.
wxString TruncateEditFileName(const wxString& dir, const wxString& name, size_t limit);

// The n-th variant of a name: "report 2.txt", "archive.tar 2.gz",
// ".profile 2", "Makefile 2".
wxString NumberedEditFileName(const wxString& name, int n);

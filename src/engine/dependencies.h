#pragma once

#include <wx/string.h>

// The libraries the program is built on, as the about dialog lists them:
// 0 wxWidgets, 1 GnuTLS, 2 SQLite; other numbers give empty texts.
// The versions are those of the libraries actually linked.
wxString GetDependencyName(int index);
wxString GetDependencyVersion(int index);

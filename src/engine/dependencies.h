#pragma once

#include <wx/string.h>

// The libraries the program is built on, as the about dialog lists them:
// 0 wxWidgets, 1 GnuTLS, 2 SQLite; other numbers give empty texts.
// The versions are those of the libraries actually linked.
wxString GetDependencyName(int index);
wxString GetDependencyVersion(int index);

// The operating system's version as the about dialog and the update query
// name it: the major and minor number of the running kernel's release.
// False when the release does not start with "<major>.<minor>".
bool GetWindowsVersion(int& major, int& minor);

// The same reading for a given release text such as "6.1.0-18-amd64".
bool ParseKernelRelease(const wxString& release, int& major, int& minor);

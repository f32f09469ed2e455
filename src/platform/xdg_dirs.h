#pragma once

// The user's folders as the XDG base-directory rules name them.

#include <string>

namespace ks::platform {

std::string HomeDir();
std::string ConfigHome();   // $XDG_CONFIG_HOME or ~/.config
std::string StateHome();    // $XDG_STATE_HOME or ~/.local/state
std::string CacheHome();    // $XDG_CACHE_HOME or ~/.cache
std::string DataHome();     // $XDG_DATA_HOME or ~/.local/share
// XDG_DOWNLOAD_DIR of "user-dirs.dirs" in ConfigHome() ("$HOME/..." or an
// absolute path), or empty when it is not set there.
std::string DownloadDir();
// XDG_DESKTOP_DIR and XDG_DOCUMENTS_DIR the same way.
std::string DesktopDir();
std::string DocumentsDir();
// $XDG_RUNTIME_DIR, or empty when it is not set (callers pick a fallback).
std::string RuntimeDir();

// Creates the folder and its missing parents; new folders get `mode`.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

// The folder that holds the running program (from /proc/self/exe), ending without "/".
std::string ProgramDir();

}  // namespace ks::platform

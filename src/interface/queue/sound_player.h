#pragma once

// Plays a sound file without waiting for it: through the first player
// program found on PATH ("pw-play", "paplay", "aplay"), started detached
// with the file as its one argument, or, when there is none, through the
// framework's sound, which has no backend on most systems.

#include <wx/string.h>

// False when nothing could play the file.
bool PlaySoundFile(const wxString& file);

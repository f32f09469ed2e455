/*
 * Plays a sound file without waiting, preferring a detached external player over the framework's
 * own sound.
 */
#include "interface/queue/sound_player.h"

#include "platform/detached_start.h"

#include <wx/sound.h>

#include <string>

bool PlaySoundFile(const wxString& file)
{
    if (file.empty()) {
        return false;
    }
    for (const char* player : {"pw-play", "paplay", "aplay"}) {
        const std::string path = ks::platform::FindExecutableInPath(player);
        if (!path.empty()) {
            // The first player found decides the result; a player that fails to start does not
            // fall back to the next one.
            return ks::platform::StartDetached({path, file.utf8_string()});
        }
    }
    wxSound sound;
    return sound.Create(file) && sound.Play(wxSOUND_ASYNC);
}

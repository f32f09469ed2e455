#pragma once

#include "engine/local/local_path.h"

// The user's download folder: the desktop's XDG download directory, else its
// documents directory, else the home folder.
CLocalPath GetDownloadDir();

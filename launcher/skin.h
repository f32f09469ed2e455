#pragma once

// The login window's pictures: the background and the icon are compiled into
// the program; the button pictures are PNG files in "res" beside the program.

#include <wx/bitmap.h>
#include <wx/icon.h>

#include <string>

namespace ks::launcher {

class CSkin final
{
public:
    static constexpr int kWidth = 682;
    static constexpr int kHeight = 388;

    explicit CSkin(std::string programDir);

    const wxBitmap& Background() const { return background_; }

    // res/<name> beside the program; an invalid bitmap when it cannot be read.
    wxBitmap Picture(const std::string& name) const;

    static wxIcon Icon();

private:
    std::string programDir_;
    wxBitmap background_;
};

}  // namespace ks::launcher

#pragma once

#include <wx/dialog.h>

namespace ks::launcher {

// "关于 Tessaline": the icon, the version line, one more line and "确定".
class CAboutDlg final : public wxDialog
{
public:
    explicit CAboutDlg(wxWindow* parent);
};

}  // namespace ks::launcher

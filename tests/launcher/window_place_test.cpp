/*
 * Checks that CentredRect centres a 682 by 388 window on screens of given sizes.
 */
#include "tessaline_dlg.h"

#include <gtest/gtest.h>

using ks::launcher::CTessalineDlg;

namespace {

TEST(LoginWindowPlace, CentredOnThePrimaryScreen)
{
    EXPECT_EQ(CTessalineDlg::CentredRect(wxSize(1920, 1080)), wxRect(wxPoint(619, 346), wxPoint(1300, 733)));
    // A smaller screen gives negative origins: (640-682)/2 = -21.
    EXPECT_EQ(CTessalineDlg::CentredRect(wxSize(640, 360)), wxRect(-21, -14, 682, 388));
}

}  // namespace

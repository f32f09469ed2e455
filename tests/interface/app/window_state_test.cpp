// The stored geometry of a window read back and fitted to the displays:
// malformed texts are ignored, positions keep part of the window on screen.

#include "interface/app/window_state_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GeometryCase
{
    const char* text;
    std::vector<wxRect> displays;
    bool ok;
    bool maximised;
    wxPoint position;
    wxSize size;
};

const wxRect kFullHd(0, 0, 1920, 1080);

TEST(WindowState, StoredGeometryFittedToTheDisplays)
{
    const GeometryCase cases[] = {
        {"1 100 50 800 600 ", {kFullHd}, true, true, {100, 50}, {800, 600}},
        {"0 5000 5000 800 600 ", {kFullHd}, true, false, {1889, 1049}, {800, 600}},
        {"0 -2000 100 800 600 ", {kFullHd}, true, false, {0, 100}, {800, 600}},
        {"0 100 -2000 800 600 ", {kFullHd}, true, false, {100, 0}, {800, 600}},
        {"0 -760 -560 800 600", {kFullHd}, true, false, {-760, -560}, {800, 600}},  // 40 pixels stay visible
        {"0   10  20 300   200 ", {kFullHd}, true, false, {10, 20}, {300, 200}},    // runs of blanks
        // Two displays side by side: the union counts.
        {"0 3000 500 800 600 ", {kFullHd, wxRect(1920, 0, 1920, 1080)}, true, false, {3000, 500}, {800, 600}},
        {"0 5000 500 800 600 ", {kFullHd, wxRect(1920, 0, 1920, 1080)}, true, false, {3809, 500}, {800, 600}},
        // No display with a size: any position is taken.
        {"0 50000 40000 800 600 ", {}, true, false, {50000, 40000}, {800, 600}},
        {"0 50000 40000 800 600 ", {wxRect(0, 0, 0, 0)}, true, false, {50000, 40000}, {800, 600}},
        // Malformed texts and sizes that are not positive.
        {"0 100 50 800 ", {kFullHd}, false, false, {}, {}},
        {"0 100 50 800 600 7 ", {kFullHd}, false, false, {}, {}},
        {"0 100 50 800 six ", {kFullHd}, false, false, {}, {}},
        {"0 100 50 800 600x ", {kFullHd}, false, false, {}, {}},
        {"", {kFullHd}, false, false, {}, {}},
        {"0 0 0 0 0 ", {kFullHd}, false, false, {}, {}},  // never moved or resized
        {"0 100 50 0 600 ", {kFullHd}, false, false, {}, {}},
        {"0 100 50 800 -1 ", {kFullHd}, false, false, {}, {}},
    };
    for (const GeometryCase& c : cases) {
        bool maximised = false;
        wxPoint position(-1, -1);
        wxSize size(-1, -1);
        const bool ok = CWindowStateManager::ReadStoredGeometry(wxString::FromUTF8(c.text),
                                                                CWindowStateManager::UnionOf(c.displays),
                                                                maximised, position, size);
        ASSERT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok) {
            EXPECT_EQ(maximised, c.maximised) << c.text;
            EXPECT_EQ(position, c.position) << c.text;
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

}  // namespace

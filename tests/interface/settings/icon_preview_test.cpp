// The grid of the theme preview: how many icons a row holds, the height the
// rows need and the gap that spreads the columns over the width.

#include "interface/settings/icon_preview.h"

#include <gtest/gtest.h>

namespace {

TEST(IconPreviewGrid, ColumnsRowsHeightAndGap)
{
    const struct
    {
        size_t count;
        wxSize icon;
        int width;
        int columns;
        int neededHeight;
        int gap;
    } cases[] = {
        // 9 cells of 21 pixels in (200 - 5); 3 rows of 21 plus the edge.
        {20, wxSize(16, 16), 200, 9, 68, 0},
        // 5 cells of 37 pixels in 195: 10 pixels left over among 4 gaps.
        {8, wxSize(32, 32), 200, 5, 79, 2},
        // 4 cells in 165: 17 pixels among 3 gaps.
        {8, wxSize(32, 32), 170, 4, 79, 5},
        // Narrower than one icon: one column all the same.
        {3, wxSize(48, 48), 30, 1, 164, 0},
        {1, wxSize(16, 16), 200, 9, 26, 0},
        // Nothing to draw.
        {0, wxSize(16, 16), 200, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const CIconPreview::Grid grid = CIconPreview::ComputeGrid(c.count, c.icon, c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.count << " icons of " << c.icon.x << " in " << c.width;
        EXPECT_EQ(grid.neededHeight, c.neededHeight) << c.count << " icons of " << c.icon.x << " in " << c.width;
        EXPECT_EQ(grid.gap, c.gap) << c.count << " icons of " << c.icon.x << " in " << c.width;
    }
}

}  // namespace

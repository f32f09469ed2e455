#pragma once

// The pages of the settings dialog in the order of its tree: the tree level
// (0 top, 1 below the last level-0 entry, 2 below the last level-1 entry),
// the title (translated when the entry is made) and how to make the page.

#include <functional>
#include <vector>

class COptionsPage;

struct SettingsPageEntry
{
    int level;
    const char* title;
    std::function<COptionsPage*()> create;
};

const std::vector<SettingsPageEntry>& SettingsPages();

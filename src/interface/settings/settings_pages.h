#pragma once

// The pages of the settings dialog in the order of its tree: the tree level
// (0 top, 1 below the last level-0 entry, 2 below the last level-1 entry),
// the title (translated when the entry is made), how to make the page and,
// for a page that is not always there, whether it is.

#include <functional>
#include <vector>

class COptionsPage;

struct SettingsPageEntry
{
    int level;
    const char* title;
    std::function<COptionsPage*()> create;
    // Whether the page belongs in the tree; always when empty.
    std::function<bool()> included{};
};

const std::vector<SettingsPageEntry>& SettingsPages();

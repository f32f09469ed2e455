#pragma once

// Trees of files for the tests that move whole trees through the queue:
// files of mixed sizes in nested directories and a few empty directories,
// written to a folder and looked for, byte for byte, in another.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ks::test {

// Bytes that differ along the file, so a misplaced resume shows.
inline std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned value = seed * 2654435761u + 1;
    for (char& c : data) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return data;
}

// Paths relative to the tree's root.
struct TransferTree
{
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> emptyDirs;

    static TransferTree Make(int fileCount)
    {
        TransferTree tree;
        const size_t sizes[] = {0, 1, 4096, 65536 + 7, 150000};
        for (int i = 0; i < fileCount; ++i) {
            const std::string dir = "d" + std::to_string(i % 4) + (i % 3 ? "/s" + std::to_string(i % 3) : "");
            tree.files.emplace_back(dir + "/f" + std::to_string(i) + ".bin",
                                    Pattern(sizes[i % 5], static_cast<unsigned>(i)));
        }
        tree.emptyDirs = {"empty", "d1/empty inside"};
        return tree;
    }

    void WriteTo(const std::filesystem::path& root) const
    {
        for (const auto& [name, data] : files) {
            std::filesystem::create_directories((root / name).parent_path());
            std::ofstream(root / name, std::ios::binary) << data;
        }
        for (const std::string& dir : emptyDirs) {
            std::filesystem::create_directories(root / dir);
        }
    }

    // Every file byte-exact and every empty directory there.
    ::testing::AssertionResult FoundIn(const std::filesystem::path& root) const
    {
        for (const auto& [name, data] : files) {
            if (!std::filesystem::exists(root / name)) {
                return ::testing::AssertionFailure() << (root / name) << " missing";
            }
            std::ifstream in(root / name, std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            if (read.str() != data) {
                return ::testing::AssertionFailure() << (root / name) << " differs";
            }
        }
        for (const std::string& dir : emptyDirs) {
            if (!std::filesystem::is_directory(root / dir)) {
                return ::testing::AssertionFailure() << (root / dir) << " missing";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace ks::test

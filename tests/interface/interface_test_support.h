#pragma once

// Shared pieces of the settings tests: wxWidgets without a display (a
// console application object, so that timers and deferred calls work), the
// error boxes recorded instead of shown, and small file helpers.

#include "interface/app/error_box.h"
#include "support/small_tmpfs.h"
#include "support/test_environment.h"

#include <wx/app.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ks::test {

// wxWidgets' base, once per test process, before the first test needs it.
inline void EnsureWx()
{
    static std::unique_ptr<wxInitializer> initializer;
    if (!initializer) {
        initializer = std::make_unique<wxInitializer>();
        ASSERT_TRUE(initializer->IsOk());
    }
}

// Runs the deferred calls that the event loop would run.
inline void ProcessPendingEvents()
{
    if (wxAppConsole* app = wxAppConsole::GetInstance()) {
        app->ProcessPendingEvents();
    }
}

// Collects the error boxes shown while it lives.
class ErrorBoxRecorder
{
public:
    ErrorBoxRecorder()
    {
        previous_ = SetErrorBoxHandler([this](const wxString& caption, const wxString& text) {
            boxes.emplace_back(caption.utf8_string(), text.utf8_string());
        });
    }
    ~ErrorBoxRecorder() { SetErrorBoxHandler(std::move(previous_)); }

    std::vector<std::pair<std::string, std::string>> boxes;

private:
    ErrorBoxHandler previous_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

inline unsigned Mode(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace ks::test

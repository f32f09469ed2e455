#pragma once

// What the tests of editing files in other programs share: associations of
// the test's own (a desktop entry and "mimeapps.list" in the test's XDG
// folders naming the recording editor, with no system folder of
// applications visible), the editing options, and the records the editor
// leaves.

#include "interface/app/options.h"
#include "platform/xdg_dirs.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ks::test {

inline std::string RecordingEditor()
{
    return ks::platform::ProgramDir() + "/ks_recording_editor";
}

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The test's desktop: its own XDG data folders (the system's MIME database
// stays readable, its applications do not), a desktop entry for the
// recording editor with `exec_arguments` after the program, the default
// for text files, and the folder the editor records into. Set up before
// anything asks GIO.
class EditDesktop
{
public:
    explicit EditDesktop(const std::string& exec_arguments = "%U")
    {
        const std::string root = MakeTempDir("edit-desktop");
        const std::string system = root + "/system";
        mkdir(system.c_str(), 0755);
        symlink("/usr/share/mime", (system + "/mime").c_str());
        setenv("XDG_DATA_DIRS", system.c_str(), 1);

        const std::string applications = ks::platform::DataHome() + "/applications";
        ks::platform::MakeDirs(applications, 0755);
        WriteTextFile(applications + "/ks-recorder.desktop",
                      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + RecordingEditor() + " " +
                          exec_arguments + "\nMimeType=text/plain;\n");
        ks::platform::MakeDirs(ks::platform::ConfigHome(), 0700);
        WriteTextFile(ks::platform::ConfigHome() + "/mimeapps.list",
                      "[Default Applications]\ntext/plain=ks-recorder.desktop\n");

        records_ = root + "/records";
        mkdir(records_.c_str(), 0755);
        setenv("KS_RECORDER_DIR", records_.c_str(), 1);
    }

    // Every finished record: the arguments of one start, in no order.
    std::vector<std::vector<std::string>> Records() const
    {
        std::vector<std::vector<std::string>> records;
        DIR* dir = opendir(records_.c_str());
        while (const dirent* entry = dir ? readdir(dir) : nullptr) {
            const std::string name = entry->d_name;
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".args") != 0) {
                continue;
            }
            const std::string text = ReadTextFile(records_ + "/" + name);
            std::vector<std::string> args;
            for (size_t start = 0; start < text.size();) {
                const size_t end = text.find('\0', start);
                args.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            records.push_back(args);
        }
        if (dir) {
            closedir(dir);
        }
        return records;
    }

    // Waits for `count` records (the editor runs detached).
    std::vector<std::vector<std::string>> WaitForRecords(size_t count) const
    {
        PollUntil([&] { return Records().size() >= count; }, std::chrono::seconds(30));
        return Records();
    }

    const std::string& RecordsDir() const { return records_; }

private:
    std::string records_;
};

// Sets the editing options: 84 default editor, 85 always the default, 86
// the system's associations, 87 the user's, 112 tracking local files.
inline void SetEditOptions(const wxString& defaultEditor, int alwaysDefault, int inherit,
                           const wxString& custom, int trackLocal = 1)
{
    COptions& options = *COptions::Get();
    options.SetStringOption(OPTION_EDIT_DEFAULTEDITOR, defaultEditor);
    options.SetIntOption(OPTION_EDIT_ALWAYSDEFAULT, alwaysDefault);
    options.SetIntOption(OPTION_EDIT_INHERITASSOCIATIONS, inherit);
    options.SetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS, custom);
    options.SetIntOption(OPTION_EDIT_TRACK_LOCAL, trackLocal);
}

}  // namespace ks::test

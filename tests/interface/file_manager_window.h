#pragma once

// A window of another program that offers local files, as a file manager
// does: a drag starts when the pointer moves over it with the left button
// held; it allows a move and deletes the files when the drop answers one.

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ks::test {

class FileManagerWindow final : public wxFrame
{
public:
    FileManagerWindow(std::vector<std::string> files, wxPoint position)
        : wxFrame(nullptr, wxID_ANY, "Files", position, wxSize(200, 200)), files_(std::move(files))
    {
        auto* panel = new wxPanel(this);
        panel->Bind(wxEVT_MOTION, [this, panel](wxMouseEvent& event) {
            if (!event.LeftIsDown() || dragging) {
                return;
            }
            dragging = true;
            wxFileDataObject data;
            for (const std::string& file : files_) {
                data.AddFile(wxString::FromUTF8(file));
            }
            wxDropSource source(data, panel);
            result = source.DoDragDrop(wxDrag_AllowMove | wxDrag_DefaultMove);
            if (result == wxDragMove) {
                for (const std::string& file : files_) {
                    std::filesystem::remove(file);
                }
            }
            finished = true;
        });
        Show();
    }

    bool dragging{};
    bool finished{};
    wxDragResult result{wxDragNone};

private:
    std::vector<std::string> files_;
};

}  // namespace ks::test

// Another instance of the program for the drag tests: a window "Other
// instance" with a one-row list whose row, when dragged, offers the
// document of the file named by the first argument in the program's remote
// format. Prints "ROW <x> <y>" (the row's centre on the screen) and then
// "READY 1" once the list has been drawn, "PRESS" and "RELEASE" for each
// press and release of the first button it receives, "MOTION" for each
// motion with that button down, "DRAG" when the drag starts; ends after
// the drag.

#include "interface/views/remote_data_object.h"

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class FixtureApp final : public wxApp
{
public:
    bool OnInit() override
    {
        if (argc < 2) {
            return false;
        }
        std::ifstream in(argv[1].utf8_string(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes += '\0';
        data_ = new CRemoteDataObject;
        if (!data_->SetData(bytes.size(), bytes.data())) {
            std::fprintf(stderr, "the document was refused\n");
            delete data_;
            return false;
        }

        auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Other instance"), wxPoint(450, 0), wxSize(300, 200));
        list_ = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        list_->InsertColumn(0, wxS("Name"), wxLIST_FORMAT_LEFT, 200);
        list_->InsertItem(0, wxS("dragged"));
        list_->Bind(wxEVT_LIST_BEGIN_DRAG, [this, frame](wxListEvent&) {
            Say("DRAG");
            wxDropSource drag(*data_, list_);
            drag.DoDragDrop(wxDrag_CopyOnly);
            frame->Close(true);
        });
        frame->Show();
        return true;
    }

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP) {
            Say(type == wxEVT_LEFT_DOWN ? "PRESS" : "RELEASE");
        }
        else if (auto* mouse = dynamic_cast<wxMouseEvent*>(&event);
                 mouse && type == wxEVT_MOTION && mouse->LeftIsDown()) {
            Say("MOTION");
        }
        else if (type == wxEVT_PAINT && !drawn_) {
            // The list draws its rows in a window of its own: once that
            // has been drawn, the window is on the screen and the rows in
            // place, so a press there reaches the row.
            auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
            if (window && window->GetParent() == list_) {
                drawn_ = true;
                CallAfter([this] { Announce(); });
            }
        }
        return Event_Skip;
    }

    int OnExit() override
    {
        delete data_;
        return wxApp::OnExit();
    }

private:
    static void Say(const char* line)
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    void Announce()
    {
        wxRect row;
        list_->GetItemRect(0, row);
        const wxPoint centre = list_->ClientToScreen(row.GetPosition() + wxPoint(30, row.GetHeight() / 2));
        std::printf("ROW %d %d\nREADY 1\n", centre.x, centre.y);
        std::fflush(stdout);
    }

    CRemoteDataObject* data_{};
    wxListCtrl* list_{};
    bool drawn_{false};
};

}  // namespace

wxIMPLEMENT_APP(FixtureApp);

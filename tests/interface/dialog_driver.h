#pragma once

// Drives the controls of the modal dialog on screen as a user would: finds a
// control of the innermost modal dialog by its XRC name or id, reads its
// state on the GUI thread and clicks it with xdotool. For gui tests that run
// a dialog on the test's thread (gui_session.h) and act from a user thread.

#include "gui_session.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <string>

namespace ks::test {

// Runs the GUI's pending work once (on the GUI thread).
inline void PumpOnce()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (loop && loop->Pending()) {
        loop->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
}

inline int ControlId(const std::string& name)
{
    if (name == "wxID_OK") {
        return wxID_OK;
    }
    if (name == "wxID_CANCEL") {
        return wxID_CANCEL;
    }
    if (name == "wxID_YES") {
        return wxID_YES;
    }
    if (name == "wxID_NO") {
        return wxID_NO;
    }
    return wxXmlResource::GetXRCID(wxString::FromUTF8(name));
}

// The control of the top modal dialog (GUI thread); null when absent.
inline wxWindow* TopControl(const std::string& name)
{
    wxDialog* dialog = TopModalDialog();
    return dialog ? dialog->FindWindow(ControlId(name)) : nullptr;
}

// Clicks the middle of a control of the top modal dialog on `window`.
inline void ClickControl(const std::string& window, const std::string& name)
{
    const wxPoint at = AskGui<wxPoint>([name] {
        wxWindow* control = TopControl(name);
        if (!control) {
            return wxPoint(-1, -1);
        }
        const wxPoint offset = control->GetScreenPosition() - TopModalDialog()->GetScreenPosition();
        const wxSize size = control->GetSize();
        return wxPoint(offset.x + std::min(size.x / 2, 8), offset.y + size.y / 2);
    });
    if (at.x < 0) {
        throw std::runtime_error("no control " + name);
    }
    GuiSession::Get().Display().Click(window, at.x, at.y);
}

inline bool ControlShown(const std::string& name)
{
    return AskGui<bool>([name] {
        wxWindow* control = TopControl(name);
        return control && control->IsShown();
    });
}

inline bool ControlEnabled(const std::string& name)
{
    return AskGui<bool>([name] {
        wxWindow* control = TopControl(name);
        return control && control->IsEnabled();
    });
}

inline bool Checked(const std::string& name)
{
    return AskGui<bool>([name] {
        auto* box = dynamic_cast<wxCheckBox*>(TopControl(name));
        return box && box->GetValue();
    });
}

inline std::string ControlLabel(const std::string& name)
{
    return AskGui<std::string>([name] {
        wxWindow* control = TopControl(name);
        return control ? control->GetLabel().utf8_string() : std::string("<none>");
    });
}

// Waits until the check box shows `value` (a click is handled later).
inline bool WaitChecked(const std::string& name, bool value)
{
    for (int i = 0; i < 500; ++i) {
        if (Checked(name) == value) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The text field of the top modal dialog named `name`, or its first one
// for an empty name (GUI thread); null when absent.
inline wxTextCtrl* TopTextField(const std::string& name)
{
    if (!name.empty()) {
        return dynamic_cast<wxTextCtrl*>(TopControl(name));
    }
    wxDialog* dialog = TopModalDialog();
    for (wxWindow* child : dialog ? dialog->GetChildren() : wxWindowList()) {
        if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
            return text;
        }
    }
    return nullptr;
}

// Replaces the text of a field of the top modal dialog by typing `text`
// with real key presses. The field gets the focus, its text selected, on
// the GUI thread first: a click does not move GTK's focus inside a modal
// dialog on a display without a window manager. Waits until the field
// shows the text; throws when it does not.
inline void TypeInto(const std::string& name, const std::string& text)
{
    const auto focused = [name] {
        return AskGui<bool>([name] {
            wxTextCtrl* field = TopTextField(name);
            return field && wxWindow::FindFocus() == field;
        });
    };
    OnGuiThread([name] {
        if (wxTextCtrl* field = TopTextField(name)) {
            field->SetFocus();
            field->SelectAll();
        }
    });
    if (!PollUntil(focused, std::chrono::seconds(10))) {
        throw std::runtime_error("the field " + name + " takes no focus");
    }
    XvfbDisplay& display = GuiSession::Get().Display();
    if (text.empty()) {
        display.Key("BackSpace");
    }
    else {
        display.Type(text);
    }
    const auto shows = [name, text] {
        return AskGui<std::string>([name] {
                   wxTextCtrl* field = TopTextField(name);
                   return field ? field->GetValue().utf8_string() : std::string("<none>");
               }) == text;
    };
    if (!PollUntil(shows, std::chrono::seconds(10))) {
        throw std::runtime_error("the field " + name + " does not show what was typed");
    }
}

}  // namespace ks::test

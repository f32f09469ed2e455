#pragma once

// Sets a property of an optional control of an XRC layout: the control is
// found by its XRC name, and when it is missing or of another class than
// `Control` the call is skipped without a message.
//
//   xrc_call<wxStaticText>(*this, "ID_HOST", &wxStaticText::SetLabel, host);

#include <wx/window.h>
#include <wx/xrc/xmlres.h>

#include <utility>

template <typename Control, typename Setter, typename... Args>
void xrc_call(const wxWindow& parent, const char* name, Setter setter, Args&&... args)
{
    if (auto* control = dynamic_cast<Control*>(parent.FindWindow(XRCID(name)))) {
        (control->*setter)(std::forward<Args>(args)...);
    }
}

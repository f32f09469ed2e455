#pragma once

// The base of every page of the settings dialog: a panel loaded from the
// XRC resources by the page's name, whose controls the page fills from the
// options store (LoadPage), checks (Validate) and writes back (SavePage).
// The routines below move values between controls, found by window id
// anywhere below the page, and options, addressed by index. The setting
// routines raise a failure flag, which they never clear, when the control is
// missing or of another kind, so that a page can run all its steps and test
// the flag once.

#include <wx/panel.h>
#include <wx/string.h>

#include <initializer_list>
#include <utility>

class COptions;
class CSettingsDialog;

class COptionsPage : public wxPanel
{
public:
    // Loads the panel named by GetResourceName() into this page with
    // `parent`; false when the resources lack it.
    bool CreatePage(COptions* options, CSettingsDialog* owner, wxWindow* parent);

    virtual wxString GetResourceName() const = 0;
    // Fills the controls from the options; false when a control is missing.
    virtual bool LoadPage() = 0;
    // Writes the controls into the options.
    virtual bool SavePage() = 0;
    // Work done when the page is shown for the first time; false keeps the
    // page hidden (the next display tries again).
    virtual bool OnDisplayedFirstTime();

    // The page accepts its input; pages that check their input override it
    // and return DisplayError()'s result when they refuse.
    bool Validate() override;

    // Runs the first-display work once, then shows the page.
    bool Display();
    bool HasBeenDisplayed() const { return m_wasDisplayed; }

    // Loads every page of the dialog again from the options.
    void ReloadSettings();

    // Focuses the control (the one with the XRC name, when the page has it)
    // and shows the message under "Failed to validate settings". Returns
    // false, for Validate() to return.
    bool DisplayError(const wxString& controlName, const wxString& message);
    bool DisplayError(wxWindow* control, const wxString& message);

    // How a control's value travels to its option and back.
    enum class Mapping
    {
        check,        // check box: checked when the number is not 0; saved as 1 or 0
        text,         // text control: the option's text, stored unchanged
        text_number,  // as text, but saved as a base-10 number (a text that does not parse stores nothing)
        choice,       // choice: the selection is the number
        spin          // spin control: its value is the number
    };
    struct Binding
    {
        const char* control;  // XRC name
        Mapping mapping;
        unsigned int option;
    };
    // Loads, or saves, every binding of a page's table in order.
    void LoadBindings(std::initializer_list<Binding> bindings, bool& failure);
    void SaveBindings(std::initializer_list<Binding> bindings);

    // Radio groups: the buttons are listed by the value they stand for.
    // Checks the button of `value`; a value without a button checks the
    // button of `otherValue`, or none when that is -1.
    void SetRadioGroup(std::initializer_list<const char*> buttons, int value, int otherValue, bool& failure);
    // The value of the first checked button of `tests` (button, value),
    // tested in that order; `otherwise` when none is checked.
    int GetRadioGroup(std::initializer_list<std::pair<const char*, int>> tests, int otherwise) const;

    bool GetCheck(int id) const;
    bool GetRCheck(int id) const;
    wxString GetText(int id) const;
    // 0 when the control is missing or not a choice.
    int GetChoice(int id) const;
    // 0 when the control is missing or not a spin control.
    int GetSpin(int id) const;

    void SetCheck(int id, bool checked, bool& failure);
    void SetCheckFromOption(int controlId, unsigned int option, bool& failure);
    void SetRCheck(int id, bool checked, bool& failure);
    // A selection below -1 or beyond the entries fails; -1 clears it.
    void SetChoice(int id, int selection, bool& failure);
    void SetSpin(int id, int value, bool& failure);
    void SetStaticText(int id, const wxString& text, bool& failure);
    // Without a text-changed event.
    bool SetText(int id, const wxString& text, bool& failure);
    void SetTextFromOption(int controlId, unsigned int option, bool& failure);

    void SetOptionFromCheck(int controlId, unsigned int option);
    void SetOptionFromText(int controlId, unsigned int option);
    void SetIntOptionFromText(int controlId, unsigned int option);

protected:
    // The control below the page, when it has that kind.
    template <typename Control>
    Control* Find(int id) const
    {
        return dynamic_cast<Control*>(FindWindow(id));
    }

    COptions* m_pOptions{};
    CSettingsDialog* m_pOwner{};

private:
    bool m_wasDisplayed{};
};

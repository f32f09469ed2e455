#pragma once

// The question for one edited file that its program has saved: upload it
// (Yes) or not (No), and whether to stop editing it afterwards.

#include "interface/app/dialog_ex.h"
#include "interface/edit/edit_handler.h"

class CChangedFileDialog final : public wxDialogEx
{
public:
    bool Load(wxWindow* parent, bool remote, const CEditHandler::t_fileData& data);
    // "Finish editing" was checked.
    bool Remove() const;

private:
    void OnYes(wxCommandEvent& event);
    void OnNo(wxCommandEvent& event);
};

#pragma once

// The question for a file that is already open for editing: open it again
// in its program or, for a remote file, download it again. The last
// choices are kept in the option "Persistent Choices".

#include "interface/app/dialog_ex.h"

class CEditExistingDialog final : public wxDialogEx
{
public:
    bool Load(wxWindow* parent, bool remote);
    // 1 open again, 2 download again, -1 cancelled; `always`: the answer
    // holds for the other files of the batch.
    int Run(const wxString& name, size_t fileCount, bool& always);

private:
    bool m_remote{};
};

#pragma once

// The empty local file that "new file" uploads send under the name the user
// chose. It lives in a private directory of this process (made with mode
// 0700 under the temporary directory), is created there exclusively, so no
// file that someone else put in place is ever sent, and is removed with its
// directory when the program ends. GUI thread only.

#include <wx/string.h>

class CEmptyUploadFile final
{
public:
    // The file's full name, made on first use; empty when the directory or
    // the file cannot be made (`error` then says why).
    static wxString Get(wxString& error);

    CEmptyUploadFile(const CEmptyUploadFile&) = delete;
    CEmptyUploadFile& operator=(const CEmptyUploadFile&) = delete;

private:
    CEmptyUploadFile() = default;
    ~CEmptyUploadFile();

    std::string m_dir;
    std::string m_file;
};

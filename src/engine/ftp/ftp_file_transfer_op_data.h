#pragma once

// The record of an FTP file transfer and its states.

#include "engine/ftp/ftp_raw_transfer.h"
#include "engine/ftp/ftp_resume_test.h"
#include "engine/local/io_thread.h"
#include "engine/op_data.h"

#include <memory>

enum FtpFileTransferState : int
{
    filetransfer_idle = 0,
    filetransfer_waitdir = 1,      // the directory change runs
    filetransfer_waitlisting = 2,  // a listing of the directory runs
    filetransfer_sizecmd = 3,      // "SIZE " sent
    filetransfer_mdtmcmd = 4,      // "MDTM " sent
    // Ready to open the local file; a resumed download of a large file
    // first tests the server's restart.
    filetransfer_prepare = 5,
    filetransfer_start = 6,     // ready to open the local file, test passed
    filetransfer_waitdata = 7,  // the data transfer runs
    filetransfer_waittest = 8,  // the resume test's transfer runs
    filetransfer_mfmtcmd = 9,   // "MFMT " sent
    // "TYPE I" sent before "SIZE ": servers refuse SIZE in ASCII mode.
    filetransfer_sizetype = 10
};

class CFtpFileTransferOpData final : public CFileTransferOpData, public CFtpTransferOpData
{
public:
    CFtpFileTransferOpData(bool download, const wxString& local, const wxString& remote, const CServerPath& path)
        : CFileTransferOpData(download, local, remote, path)
    {
    }

    // The I/O thread of the data transfer; stopped when the record goes.
    // The data connection that uses it must go first.
    std::unique_ptr<CIOThread> ioThread;
    // A download's target existed before the transfer opened it.
    bool localExisted{true};
    // The restart limit a resume test was run for.
    CResumeTestChoice resumeTest;
};

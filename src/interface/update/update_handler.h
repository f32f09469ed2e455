#pragma once

// The update check's states, the build it offers, and the observer that
// hears every change of state.

#include <wx/string.h>

#include <cstdint>

enum class UpdateCheckState
{
    idle = 0,         // nothing newer is known
    failed = 1,       // the last check failed; the log tells why
    checking = 2,     // the version information is being fetched
    new_version = 3,  // a newer build is known, no verified installer on disk
    downloading = 4,  // the installer is being downloaded
    ready = 5         // the installer is on disk and verified
};

// One build named by the version information.
struct t_build
{
    wxString url_;      // the installer's address; empty when not given
    wxString version_;  // for a nightly build its date
    wxString hash_;     // SHA-512 of the installer, hexadecimal
    uint64_t size_{};
};

class CUpdateHandler
{
public:
    virtual ~CUpdateHandler() = default;
    virtual void OnUpdateState(UpdateCheckState state, const t_build& build) = 0;

protected:
    CUpdateHandler() = default;
    CUpdateHandler(const CUpdateHandler&) = default;
    CUpdateHandler& operator=(const CUpdateHandler&) = default;
};

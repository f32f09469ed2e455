#pragma once

// What the views take from a drag: remote entries of this program's own
// drag (preferred) or local files. Given to one drop target, which owns it.

#include <wx/dataobj.h>

class CRemoteDataObject;

class CDropDataObject final : public wxDataObjectComposite
{
public:
    CDropDataObject();

    // Whether the data last received are local files.
    bool ReceivedFiles() const;
    const wxFileDataObject& Files() const { return *m_files; }
    const CRemoteDataObject& Remote() const { return *m_remote; }

private:
    // Both owned by the composite.
    wxFileDataObject* m_files;
    CRemoteDataObject* m_remote;
};

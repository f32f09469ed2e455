/*
 * Combines remote entries and local files in one composite that owns both, with the remote format
 * preferred.
 */
#include "interface/views/drop_data_object.h"

#include "interface/views/remote_data_object.h"

CDropDataObject::CDropDataObject() : m_files(new wxFileDataObject), m_remote(new CRemoteDataObject)
{
    Add(m_remote, true);
    Add(m_files, false);
}

bool CDropDataObject::ReceivedFiles() const
{
    return GetReceivedFormat() == m_files->GetFormat();
}

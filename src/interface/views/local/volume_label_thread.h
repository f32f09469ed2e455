#pragma once

// Reads the labels of the machine's mount points on a worker thread, since
// a device or a network mount may take long to answer. Each label found is
// collected under a lock and announced to the target with one
// EVT_VOLUME_LABEL_READY; EVT_VOLUME_SCAN_FINISHED is the last event. The
// target takes the labels with TakeLabels in its handlers and owns the
// object: destroying it asks the worker to stop and waits only for the
// probe under way; no event follows.

#include "platform/mount_table.h"

#include <wx/event.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

wxDECLARE_EVENT(EVT_VOLUME_LABEL_READY, wxCommandEvent);
wxDECLARE_EVENT(EVT_VOLUME_SCAN_FINISHED, wxCommandEvent);

struct t_volumeLabel
{
    // The mount point.
    wxString driveName;
    wxString labelText;
};

class CVolumeDescriptionEnumeratorThread final
{
public:
    using LabelReader = std::function<std::string(const ks::platform::MountPoint&)>;

    // Starts probing the mounts in order; `reader` reads one label
    // (ks::platform::ReadMountLabel when empty).
    CVolumeDescriptionEnumeratorThread(wxEvtHandler* target, std::vector<ks::platform::MountPoint> mounts,
                                       LabelReader reader = LabelReader());
    ~CVolumeDescriptionEnumeratorThread();

    CVolumeDescriptionEnumeratorThread(const CVolumeDescriptionEnumeratorThread&) = delete;
    CVolumeDescriptionEnumeratorThread& operator=(const CVolumeDescriptionEnumeratorThread&) = delete;

    // The thread could not be started: the caller deletes the object.
    bool Failed() const { return m_failed; }

    // The worker stops before its next probe and queues nothing more; the
    // destructor asks the same.
    void RequestStop() { m_stopRequested = true; }

    // The labels collected since the last call, in order.
    std::vector<t_volumeLabel> TakeLabels();

    // The machine's mount points, "/" first.
    static std::vector<ks::platform::MountPoint> ListDriveRoots() { return ks::platform::ListMountPoints(); }

private:
    void Entry();

    wxEvtHandler* m_pTarget;
    std::vector<ks::platform::MountPoint> m_mounts;
    LabelReader m_reader;
    bool m_failed{false};
    std::atomic<bool> m_stopRequested{false};
    std::vector<t_volumeLabel> m_labels;
    std::mutex m_lock;
    std::thread m_thread;
};

/*
 * Probes the label of each mount point, in order, on a std::thread started by the constructor.
 * Results reach the GUI thread through a mutex-guarded vector and queued events. A stop request is
 * checked before each probe and again before each event. Once the probe under way returns after
 * RequestStop, nothing more is queued.
 */
#include "interface/views/local/volume_label_thread.h"

#include "interface/app/gui_thread_events.h"

#include <system_error>

wxDEFINE_EVENT(EVT_VOLUME_LABEL_READY, wxCommandEvent);
wxDEFINE_EVENT(EVT_VOLUME_SCAN_FINISHED, wxCommandEvent);

CVolumeDescriptionEnumeratorThread::CVolumeDescriptionEnumeratorThread(
    wxEvtHandler* target, std::vector<ks::platform::MountPoint> mounts, LabelReader reader)
    : m_pTarget(target)
    , m_mounts(std::move(mounts))
    , m_reader(reader ? std::move(reader) : LabelReader(ks::platform::ReadMountLabel))
{
    try {
        // The lambda starts Entry at once; m_thread is the last member, so every member Entry
        // reads is already set.
        m_thread = std::thread([this] { Entry(); });
    }
    catch (const std::system_error&) {
        // If the thread could not be created, m_thread stays unjoinable and the destructor skips
        // the join.
        m_failed = true;
    }
}

CVolumeDescriptionEnumeratorThread::~CVolumeDescriptionEnumeratorThread()
{
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CVolumeDescriptionEnumeratorThread::Entry()
{
    for (const ks::platform::MountPoint& mount : m_mounts) {
        if (m_stopRequested) {
            return;
        }
        const std::string label = m_reader(mount);
        // Mounts without a label add nothing and raise no event.
        if (label.empty()) {
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_labels.push_back({wxString::FromUTF8(mount.path), wxString::FromUTF8(label)});
        }
        // Checked again because the probe may have taken long and a stop may have come meanwhile.
        if (m_stopRequested) {
            return;
        }
        ks::gui::QueueToGuiThread(*m_pTarget, new wxCommandEvent(EVT_VOLUME_LABEL_READY, 0));
    }
    if (!m_stopRequested) {
        ks::gui::QueueToGuiThread(*m_pTarget, new wxCommandEvent(EVT_VOLUME_SCAN_FINISHED, 0));
    }
}

std::vector<t_volumeLabel> CVolumeDescriptionEnumeratorThread::TakeLabels()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<t_volumeLabel> labels;
    // Swapping empties the member, so each label is handed out once.
    labels.swap(m_labels);
    return labels;
}

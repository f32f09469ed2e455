#pragma once

// What the FTP listing peer tests read back from a session: the entries of
// a listing without the details servers differ in, the commands sent, and
// the last listing notice.

#include "engine/listing/directory_listing.h"
#include "engine/notification.h"

#include "engine/support/ftp_client_session.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace ks::test {

using Lines = std::vector<wxString>;

struct Entry
{
    std::string name;
    int64_t size;  // 0 for directories: servers put anything there
    bool dir;

    bool operator==(const Entry& o) const { return std::tie(name, size, dir) == std::tie(o.name, o.size, o.dir); }
    bool operator<(const Entry& o) const { return name < o.name; }
};

inline std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.name << ", " << e.size << (e.dir ? ", dir}" : "}");
}

inline std::vector<Entry> Entries(const CDirectoryListing& listing)
{
    std::vector<Entry> entries;
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& e = listing[i];
        entries.push_back({e.name.ToStdString(wxConvUTF8), e.is_dir() ? 0 : e.size, e.is_dir()});
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The lines sent with these verbs since the last call, in order; forgets the
// log read so far.
inline Lines Sent(CFtpClientSession& session, const Lines& verbs)
{
    Lines lines;
    session.harness.Drain();
    for (const auto& line : session.harness.log) {
        for (const wxString& verb : verbs) {
            if (line.StartsWith(verb + " ") || line == verb) {
                lines.push_back(line);
            }
        }
    }
    session.harness.log.clear();
    return lines;
}

// The commands of a directory change and a listing.
inline const Lines kListingVerbs{"CWD", "CDUP", "PWD", "MLSD", "LIST", "MDTM"};

// The last listing notice that came since the last call; null for none.
inline std::unique_ptr<CDirectoryListingNotification> LastListingNotice(CFtpClientSession& session)
{
    std::unique_ptr<CDirectoryListingNotification> last;
    while (auto n = session.harness.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0)) {
        last = std::move(n);
    }
    return last;
}

}  // namespace ks::test

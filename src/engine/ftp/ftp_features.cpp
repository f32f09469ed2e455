#include "engine/ftp/ftp_features.h"

#include "engine/ascii.h"
#include "engine/capabilities.h"

#include <algorithm>
#include <iterator>

namespace {

struct FeatureEntry
{
    const char* name;
    // The line may go on after the name and a blank.
    bool withArguments;
    CapabilityName capability;
    // The rest of the line is the announced fact list (MLST).
    bool factList{false};
};

// In the order lines are compared; the first match wins.
const FeatureEntry kFeatures[] = {
    {" UTF8", false, cap_utf8},         {" CLNT", true, cap_clnt},    {" MLSD", true, cap_mlsd},
    {" MLST", true, cap_mlsd, true},          {" MODE Z", true, cap_mode_z}, {" MFMT", true, cap_mfmt},
    {" PRET", true, cap_pret},          {" MDTM", true, cap_mdtm},    {" SIZE", true, cap_size},
    {" TVFS", false, cap_tvfs},         {" REST STREAM", false, cap_rest_stream},
    {" EPSV", false, cap_epsv},
};

// Upper-cases a-z only: feature names are ASCII, and the process locale must
// not change what matches.
wxString UpperAscii(const wxString& text)
{
    wxString out = text;
    for (auto it = out.begin(); it != out.end(); ++it) {
        const wxUniChar c = *it;
        if (c >= 'a' && c <= 'z') {
            *it = static_cast<wchar_t>(c.GetValue() - 'a' + 'A');
        }
    }
    return out;
}

bool Matches(const wxString& upper, const FeatureEntry& entry)
{
    const wxString name(entry.name);
    if (upper == name) {
        return true;
    }
    return entry.withArguments && upper.StartsWith(name + " ");
}

const char* const kWantedFacts[] = {"type",       "size",      "modify",   "perm",     "unix.mode", "unix.owner",
                                    "unix.user",  "unix.group", "unix.uid", "unix.gid", "x.hidden"};

bool IsWanted(const wxString& fact)
{
    return std::any_of(std::begin(kWantedFacts), std::end(kWantedFacts),
                       [&](const char* wanted) { return fact == wanted; });
}

}  // namespace

bool ApplyFeatureLine(const CServer& server, const wxString& line)
{
    const wxString upper = UpperAscii(line);
    for (const auto& entry : kFeatures) {
        if (!Matches(upper, entry)) {
            continue;
        }
        if (entry.factList) {
            // The fact list as the server wrote it.
            CServerCapabilities::SetCapability(server, cap_mlsd, yes, line.Mid(6));
            CServerCapabilities::SetCapability(server, cap_timezone_offset, no);
        }
        else {
            CServerCapabilities::SetCapability(server, entry.capability, yes);
        }
        return true;
    }
    return false;
}

bool BuildMlstFactList(const wxString& announced, wxString& list)
{
    wxString facts = announced;
    MakeLowerAscii(facts);
    list.clear();
    bool needed = false;
    while (!facts.empty()) {
        const size_t delim = facts.find(';');
        if (delim == wxString::npos) {
            // A last fact without ";" is not considered.
            break;
        }
        if (delim == 0) {
            facts.erase(0, 1);
            continue;
        }
        bool enabled = false;
        wxString fact;
        if (facts[delim - 1] == '*') {
            enabled = true;
            if (delim == 1) {
                facts.erase(0, 2);
                continue;
            }
            fact = facts.Left(delim - 1);
        }
        else {
            fact = facts.Left(delim);
        }
        facts.erase(0, delim + 1);
        if (IsWanted(fact)) {
            list += fact + ";";
            if (!enabled) {
                needed = true;
            }
        }
    }
    return needed;
}

// The reply of the update service: lines of a kind and a version, or of a
// kind, a version, the installer's address, its size, "sha512" and its
// hash; the first blank line starts the change log.

#include "interface/update/updater.h"

#include "interface/app/buildinfo.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/update/update_service.h"

#include <wx/intl.h>
#include <wx/tokenzr.h>

namespace {

bool IsSha512Hex(const wxString& hash)
{
    if (hash.size() != 128) {
        return false;
    }
    for (const wxUniChar c : hash) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CUpdater::ParseVersionInformation()
{
    const CUpdateService service = CUpdateService::Get();
    const int64_t ownVersion = CBuildInfo::ConvertToVersionNumber(service.version);
    const bool updatable = IsUpdatableBuild();
    const bool debug = DebugLogging();

    version_information_ = t_version_information();

    log_ += wxString::Format(_("Parsing %d bytes of version information.\n"),
                             static_cast<int>(raw_version_information_.size()));

    wxString rest = raw_version_information_;
    while (!rest.empty()) {
        wxString line;
        const size_t lf = rest.find('\n');
        if (lf == wxString::npos) {
            line = rest;
            rest.clear();
        }
        else {
            line = rest.Left(lf);
            rest = rest.Mid(lf + 1);
        }

        const wxArrayString tokens = wxStringTokenize(line, " \t\n", wxTOKEN_STRTOK);
        if (tokens.empty()) {
            // The change log follows the first blank line.
            rest.Trim(true).Trim(false);
            version_information_.changelog_ = rest;
            if (debug) {
                log_ += wxString::Format("Changelog: %s\n", rest);
            }
            break;
        }
        if (tokens.size() != 2 && tokens.size() != 6) {
            if (debug) {
                log_ += wxString::Format("Skipping line with %d tokens\n", static_cast<int>(tokens.size()));
            }
            continue;
        }

        const wxString& kind = tokens[0];
        const wxString& version = tokens[1];
        if (kind == "nightly") {
            wxDateTime date;
            wxString::const_iterator end;
            if (!date.ParseFormat(version, "%Y-%m-%d", &end) || end != version.end()) {
                if (debug) {
                    log_ += "Could not parse nightly date\n";
                }
                continue;
            }
            if (!service.buildDate.IsValid() || !date.IsLaterThan(service.buildDate)) {
                if (debug) {
                    log_ += "Nightly isn't newer\n";
                }
                continue;
            }
        }
        else if (CBuildInfo::ConvertToVersionNumber(version) <= ownVersion) {
            continue;
        }

        t_build* build;
        if (kind == "nightly" && updatable) {
            build = &version_information_.nightly_;
        }
        else if (kind == "release") {
            build = &version_information_.stable_;
        }
        else if (kind == "beta") {
            build = &version_information_.beta_;
        }
        else {
            continue;
        }
        build->version_ = version;

        if (!updatable || tokens.size() != 6) {
            continue;
        }
        const wxString& url = tokens[2];
        const wxString& sizeText = tokens[3];
        const wxString& hashKind = tokens[4];
        const wxString& hash = tokens[5];
        if (GetFilename(url).empty()) {
            if (debug) {
                log_ += wxString::Format("Could not extract filename from URL: %s\n", url);
            }
            continue;
        }
        // The hash names the temporary file too: only 128 hex digits do.
        if (hashKind != "sha512" || !IsSha512Hex(hash)) {
            continue;
        }
        unsigned long long size = 0;
        if (sizeText.empty() || !sizeText.IsNumber() || sizeText[0] == '-' || sizeText[0] == '+' ||
            !sizeText.ToULongLong(&size)) {
            if (debug) {
                log_ += wxString::Format("Could not parse size: %s", sizeText);
            }
            continue;
        }
        build->url_ = url;
        build->size_ = size;
        build->hash_ = hash;
        log_ += wxString::Format(_("Found new %s %s\n"), kind, version);
    }

    SelectAvailableBuild();
    COptions::Get()->SetStringOption(OPTION_UPDATECHECK_NEWVERSION, raw_version_information_);
}

void CUpdater::SelectAvailableBuild()
{
    const int beta = COptions::Get()->GetIntOption(OPTION_UPDATECHECK_CHECKBETA);
    const t_version_information& info = version_information_;
    if (!info.nightly_.url_.empty() && beta == 2) {
        version_information_.available_ = info.nightly_;
    }
    else if (!info.beta_.version_.empty() && beta != 0) {
        version_information_.available_ = info.beta_;
    }
    else if (!info.stable_.version_.empty()) {
        version_information_.available_ = info.stable_;
    }
    else {
        version_information_.available_ = t_build();
    }
}

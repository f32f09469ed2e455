// libFuzzer target: the directory-listing parser on arbitrary bytes. The
// first byte picks the server type, the encoding and the mode (bytes or the
// SFTP program's lines); the second the chunk size in which the rest is fed.

#include "engine/listing/directory_listing_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

const ServerType kTypes[] = {DEFAULT, UNIX, VMS, DOS, MVS, VXWORKS, ZVM, HPNONSTOP};

void CheckListing(const CDirectoryListing& listing)
{
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        if (entry.name == wxS(".") || entry.name == wxS("..") || (entry.is_link() && !entry.is_dir())) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t mode = data[0];
    const size_t chunk = 1 + data[1] * 16;
    data += 2;
    size -= 2;

    CServer server;
    server.SetType(kTypes[mode & 7]);
    const bool sftp = mode & 0x80;
    CDirectoryListingParser parser(nullptr, server, static_cast<ListingEncoding>((mode >> 3) % 3), sftp);
    parser.SetToday({2021, 6, 15});

    if (sftp) {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == '\n') {
                parser.AddLine(wxString(reinterpret_cast<const char*>(data) + start, wxConvISO8859_1, i - start));
                start = i + 1;
            }
        }
    }
    else {
        for (size_t pos = 0; pos < size; pos += chunk) {
            const size_t n = size - pos < chunk ? size - pos : chunk;
            auto buffer = std::make_unique<char[]>(n);
            std::copy(data + pos, data + pos + n, buffer.get());
            if (!parser.AddData(std::move(buffer), n)) {
                break;
            }
        }
    }
    CheckListing(parser.Parse(CServerPath()));
    return 0;
}

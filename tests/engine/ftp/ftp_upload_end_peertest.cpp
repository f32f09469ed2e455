// The end of an upload's data connection. A server may send on it while the
// upload runs (a TLS 1.3 server's session tickets after the resumed
// handshake); a client that closes the socket with such bytes unread makes
// the system reset the connection, and the server loses the part of the
// upload it had not read yet. The scriptable server here sends such bytes
// and reads slowly; every upload must arrive whole, told by the bytes the
// server stored.

#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using ks::test::CFtpClientSession;
using ks::test::ReadWholeFile;
using ks::test::WriteWholeFile;

struct UploadCase
{
    const char* name;
    ks::test::FtpTls tls;
    ServerProtocol protocol;
    int uploads;
};

void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class FtpUploadEnd : public ::testing::TestWithParam<UploadCase>
{
};

TEST_P(FtpUploadEnd, UploadsArriveWholeWhenTheServerTalks)
{
    const UploadCase& c = GetParam();
    ks::test::ScriptedFtpPeer ftp;
    ftp.UseTls(c.tls);
    if (c.tls != ks::test::FtpTls::none) {
        ftp.RequireSessionReuse();
    }
    ftp.TalkDuringUploads();
    ftp.Start();
    setenv("SSL_CERT_FILE", ftp.CaFile().c_str(), 1);

    const std::string local = ks::test::MakeTempDir("local");
    CFtpClientSession s;
    s.Connect(c.protocol, ftp.Port(), ftp.User(), ftp.Password());
    for (int i = 0; i < c.uploads; ++i) {
        // 40 to 72 KiB: more than the server's window, so the tail is still
        // on its way when the client is done.
        const std::string name = "up" + std::to_string(i) + ".bin";
        const std::string data = ks::test::RandomBytes(40 * 1024 + (i * 1031) % (32 * 1024), i + 1);
        WriteWholeFile(local + "/" + name, data);
        ASSERT_EQ(s.Transfer(local + "/" + name, "/", wxString::FromUTF8(name), false), KS_REPLY_OK) << name;
        const std::string stored = ReadWholeFile(ftp.RootDir() + "/" + name);
        ASSERT_EQ(stored.size(), data.size()) << name;
        ASSERT_TRUE(stored == data) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(ScriptedServer, FtpUploadEnd,
                         ::testing::Values(UploadCase{"Tls13", ks::test::FtpTls::explicit_tls, FTPES, 200},
                                           UploadCase{"Plain", ks::test::FtpTls::none, FTP, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

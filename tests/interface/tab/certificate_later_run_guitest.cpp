// A certificate trusted "always" in one run of the test host is trusted by
// the next run of the program, which reads it from "trustedcerts.xml".

#include "engine/server.h"
#include "support/host/test_host_process.h"
#include "support/private_environment.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// Clicks a control of the host's top modal dialog on `window`.
void ClickControl(ks::test::XvfbDisplay& display, ks::test::TestHostProcess& host, const std::string& window,
                  const std::string& name)
{
    // The host replies to "control <name>" with a word, the control's name, then its x, y, width
    // and height. If any of these is missing, the stream fails and the assert reports it.
    std::istringstream answer(host.Ask("control " + name));
    std::string word;
    std::string control;
    int x = -1;
    int y = -1;
    int w = 0;
    int h = 0;
    answer >> word >> control >> x >> y >> w >> h;
    ASSERT_TRUE(answer) << "no control " << name;
    // The click lands half the width or 8 pixels in from the left edge, whichever is less, and
    // halfway down.
    display.Click(window, x + std::min(w / 2, 8), y + h / 2);
}

TEST(CertificateLaterRun, TrustedAlwaysHoldsWhenTheHostStartsAgain)
{
    ks::test::XvfbDisplay display(1024, 768);
    display.Start();
    ks::test::TestCertificates certs;
    const ks::test::ServerCertificate selfSigned = certs.SelfSigned();
    ks::test::ProftpdPeer::Options o;
    o.cert_file = selfSigned.cert_file;
    o.key_file = selfSigned.key_file;
    ks::test::ProftpdPeer ftp(o);
    ftp.Start();

    ks::test::PrivateEnvironment env;
    env.UseDisplay(display);
    env.Trust(certs);
    ks::test::TestHostProcess host(env);
    host.Start();
    // The command names tab 0, then the protocol as its integer value, then the host, port, user
    // and password.
    const std::string connect = "connect 0 " + std::to_string(static_cast<int>(FTPES)) + " 127.0.0.1 " +
                                std::to_string(ftp.Port()) + " " + ftp.User() + " " + ftp.Password();
    host.Send(connect);
    const std::string window = display.FindWindow("^Unknown certificate$");
    ClickControl(display, host, window, "ID_ALWAYS");
    ASSERT_TRUE(ks::test::PollUntil(
        [&] {
            const std::string state = host.Ask("control ID_ALWAYS");
            // A reply ending in " 1" means the box is ticked.
            return state.size() > 2 && state.compare(state.size() - 2, 2, " 1") == 0;
        },
        std::chrono::seconds(20)));
    ClickControl(display, host, window, "wxID_OK");
    EXPECT_EQ(host.WaitFor("connected 0"), "connected 0");
    // A clean quit returns exit code 0.
    EXPECT_EQ(host.Quit(), 0);

    // The same environment is started again, so the new process reads the trust file. It connects
    // with nothing pending and no dialog.
    host.Start();
    host.Send(connect);
    EXPECT_EQ(host.WaitFor("connected 0"), "connected 0");
    EXPECT_EQ(host.Ask("pending"), "pending 0");
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace

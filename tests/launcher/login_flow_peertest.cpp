/*
 * Drives CLoginFlow against a local HTTP peer. Check reads the server address from the program
 * folder's server.ini, and Run sends the request, reads the answer and either starts the client or
 * returns a status. The fixture builds a fresh program folder and daily log for each login. The
 * tests then inspect the requests the peer recorded, the log lines and the record found in the
 * folder once the client has started.
 */
#include "login_flow.h"

#include "launcher/launcher_fixture.h"
#include "support/http_peer.h"
#include "support/port_lease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ks::launcher;
using namespace ks::test::launcher;
using ks::test::HttpPeer;
using ks::test::HttpRoute;

namespace {

// Endpoint path the flow appends to the configured address and base path.
const std::string kPath = "/ry/ryUserAction_userLoginBackFtpInfo.action";

class LoginFlowTest : public testing::Test
{
protected:
    // One login through the flow as the window runs it.
    t_loginOutcome Login(const std::string& address, const std::string& user, const std::string& password)
    {
        // Each call makes a new folder and replaces log_, so dir_ afterwards names the folder of
        // the latest login. The redirect test relies on this when it reads the log of its
        // "/broken" login.
        dir_ = MakeProgramDir({ServerIni(address)});
        log_ = std::make_unique<CDailyLog>(dir_);
        const CLoginFlow flow(*log_, dir_);
        // Check must come first: Run is given the address that Check resolved from server.ini.
        const t_loginCheck check = flow.Check(user, password);
        EXPECT_TRUE(check.proceed);
        EXPECT_EQ(check.address, address);
        return flow.Run(check.address, user, password);
    }

    // Polls up to 500 times at 20 ms, about ten seconds, because the client's record may appear
    // only after Run has returned.
    std::optional<std::vector<std::string>> WaitForClient() const
    {
        for (int i = 0; i < 500; ++i) {
            if (auto record = ClientRecord(dir_)) {
                return record;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // One peer serves every login in a test, so its recorded requests add up across logins.
    HttpPeer peer_;
    std::string dir_;
    std::unique_ptr<CDailyLog> log_;
};

TEST_F(LoginFlowTest, SuccessSendsTheEncodedRequestLogsWithoutThePasswordAndStartsTheClient)
{
    const std::string user = "张三";
    // The password holds "&", a space, "#" and a CJK character, each of which must be
    // percent-encoded.
    const std::string password = "p&ss 密#1";
    // Only the exact bytes the service expects (code page 936, percent-encoded) succeed.
    const std::string query = "?ryUserVB.loginName=%D5%C5%C8%FD&ryUserVB.loginPassword=p%26ss%20%C3%DC%231";
    peer_.AddRoute(HttpRoute(kPath + query, 200, "loginSuccess_127.0.0.1_2121"));
    // Same path with any other query: a failing answer, so a request whose bytes differ does not
    // succeed.
    peer_.AddRoute(HttpRoute(kPath, 200, "inputError_2"));
    peer_.Start();

    const t_loginOutcome outcome = Login(peer_.Address(), user, password);
    EXPECT_TRUE(outcome.clientStarted);
    EXPECT_FALSE(outcome.status);

    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kPath + query);
    EXPECT_EQ(requests[0].Header("User-Agent"), "HttpClient");

    // In the log the password becomes six asterisks whatever its length, while the client record
    // below gets it in clear.
    const std::string maskedQuery = "?ryUserVB.loginName=%D5%C5%C8%FD&ryUserVB.loginPassword=******";
    EXPECT_EQ(LogTexts(dir_), (std::vector<std::string>{
                                  "输入的用户名是：张三   输入的密码是：******",
                                  peer_.Address(),
                                  "http://" + peer_.Address() + kPath + maskedQuery,
                                  "loginSuccess_127.0.0.1_2121",
                                  dir_ + "/TessalineConsole",
                                  " 127.0.0.1~2121~张三~******",
                              }));

    const auto record = WaitForClient();
    ASSERT_TRUE(record);
    // The first item is the folder the client runs in. The second is its argument line: a leading
    // space, then host, port, user and password joined by "~".
    EXPECT_EQ(*record, (std::vector<std::string>{dir_, " 127.0.0.1~2121~张三~p&ss 密#1"}));
}

TEST_F(LoginFlowTest, RedirectsAreFollowedAndOtherStatusesFail)
{
    // The login follows this 302 to /moved, which is why two requests are counted below.
    peer_.AddRoute(HttpRoute(kPath, 302, "", {{"Location", "/moved"}}));
    peer_.AddRoute(HttpRoute("/moved", 200, "lock\r\n"));
    peer_.AddRoute(HttpRoute("/broken" + kPath, 500, "noUser"));
    peer_.Start();

    EXPECT_EQ(Login(peer_.Address(), "u", "p").status, std::optional<std::string>("用户被锁定"));
    EXPECT_EQ(peer_.Requests().size(), 2u);

    // Appending "/broken" puts the request under that base path, where the peer answers 500. A
    // non-200 answer fails even though its body is a known keyword.
    EXPECT_EQ(Login(peer_.Address() + "/broken", "u", "p").status, std::optional<std::string>("登录失败"));
    // The fourth log line is the answer body, as in the success log; here it is empty.
    EXPECT_EQ(LogTexts(dir_).at(3), "");  // the empty answer is logged as such
}

TEST_F(LoginFlowTest, UnreachableServiceShowsTheLibrarysText)
{
    // A port number that nothing listens on, so the connection is refused.
    ks::test::PortLease closed;  // held, never listened on
    const t_loginOutcome outcome = Login("127.0.0.1:" + std::to_string(closed.Port()), "u", "p");
    ASSERT_TRUE(outcome.status);
    EXPECT_NE(outcome.status->find("Couldn't connect to server"), std::string::npos) << *outcome.status;
    EXPECT_EQ(LogTexts(dir_).back(), *outcome.status);
    EXPECT_FALSE(ClientRecord(dir_));
}

TEST_F(LoginFlowTest, CancelledRequestEndsWithoutAnOutcome)
{
    HttpRoute slow(kPath, 200, "noUser");
    slow.delay_seconds = 30;
    peer_.AddRoute(slow);
    peer_.Start();

    dir_ = MakeProgramDir({ServerIni(peer_.Address())});
    const CDailyLog log(dir_);
    const CLoginFlow flow(log, dir_);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        while (peer_.Requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        cancel = true;
    });
    // The cancel flag is checked while the request is in flight; the canceller sets it only once
    // the peer has recorded the request, long before the 30-second delay ends.
    const t_loginOutcome outcome = flow.Run(peer_.Address(), "u", "p", &cancel);
    canceller.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.status);
}

}  // namespace

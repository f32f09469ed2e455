// Power management with a recorder in place of the system: one request to
// stay awake per busy period (the queue processing or any tab busy), none
// while "Prevent idle sleep" is 0 when a request would be made, and the
// request withdrawn only when everything is idle. A tab is made busy by a
// real connect to a server that never greets.

#include "tab_test_support.h"

#include "interface/app/option_table.h"
#include "interface/queue/power_management.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "platform/system_power.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingPower final : public ks::platform::SystemPower
{
public:
    explicit RecordingPower(std::vector<std::string>& calls) : calls_(calls) {}
    bool PreventIdleSleep(const std::string& who, const std::string& why) override
    {
        calls_.push_back("prevent " + who + ": " + why);
        return true;
    }
    void AllowIdleSleep() override { calls_.push_back("allow"); }
    bool RunPowerAction(ks::platform::PowerAction, std::string& error) override
    {
        calls_.push_back("power action");
        error = "refused by the test";
        return false;
    }

private:
    std::vector<std::string>& calls_;
};

// Accepts connections in the kernel's backlog and never says a word.
class SilentServer
{
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("silent server");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    unsigned int Port() const { return port_; }

private:
    int fd_{-1};
    unsigned int port_{};
};

class PowerManagementPeer : public ::testing::Test
{
protected:
    PowerManagementPeer()
    {
        CPowerManagement::Create([this] { return queueProcessing_; }, std::make_unique<RecordingPower>(calls_));
    }
    ~PowerManagementPeer() override { CPowerManagement::Destroy(); }

    // The queue starts or stops processing and says so, as the queue does.
    void SetQueueProcessing(bool processing)
    {
        queueProcessing_ = processing;
        CContextManager::Get()->NotifyGlobalHandlers(STATECHANGE_QUEUEPROCESSING);
    }
    static void SetPreventIdleSleep(int value) { COptions::Get()->SetIntOption(OPTION_PREVENT_IDLESLEEP, value); }

    ks::test::TabHost host_;
    std::vector<std::string> calls_;
    bool queueProcessing_{};
    const std::string prevent_{"prevent Kestrelon: Files are being transferred"};
};

TEST_F(PowerManagementPeer, OneRequestPerBusyPeriodOfTheQueue)
{
    SetQueueProcessing(true);
    EXPECT_EQ(calls_, std::vector<std::string>{prevent_});
    // Further news while busy asks nothing more.
    CContextManager::Get()->NotifyGlobalHandlers(STATECHANGE_QUEUEPROCESSING);
    SetQueueProcessing(true);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(CPowerManagement::Get()->KeptAwake());

    SetQueueProcessing(false);
    EXPECT_EQ(calls_, (std::vector<std::string>{prevent_, "allow"}));
    SetQueueProcessing(false);
    EXPECT_EQ(calls_.size(), 2u) << "nothing to withdraw when idle";

    SetQueueProcessing(true);
    EXPECT_EQ(calls_, (std::vector<std::string>{prevent_, "allow", prevent_}));
}

TEST_F(PowerManagementPeer, OptionIsReadOnlyWhenARequestWouldBeMade)
{
    SetPreventIdleSleep(0);
    SetQueueProcessing(true);
    SetQueueProcessing(false);
    SetQueueProcessing(true);
    EXPECT_EQ(calls_, std::vector<std::string>{}) << "no call at all while the option is 0";

    // Switched on while busy: takes effect with the next notification.
    SetPreventIdleSleep(1);
    EXPECT_EQ(calls_, std::vector<std::string>{});
    SetQueueProcessing(true);
    EXPECT_EQ(calls_, std::vector<std::string>{prevent_});

    // Switched off while the request is in force: it stays until all is idle.
    SetPreventIdleSleep(0);
    SetQueueProcessing(true);
    EXPECT_EQ(calls_, std::vector<std::string>{prevent_});
    SetQueueProcessing(false);
    EXPECT_EQ(calls_, (std::vector<std::string>{prevent_, "allow"}));
}

// A busy tab keeps the system awake, whichever tab it is, even after the
// queue stopped; the request goes only when the tab is idle too.
TEST_F(PowerManagementPeer, BusyTabKeepsAwakeUntilIdle)
{
    SilentServer silent;
    host_.NewTab();
    CState& tab = host_.NewTab();
    ASSERT_TRUE(tab.Connect(ks::test::FtpServer("127.0.0.1", silent.Port(), "user", "pass", INSECURE_FTP)));
    ASSERT_TRUE(host_.RunUntil([&] { return !tab.IsRemoteIdle(); }));
    host_.RunPending();
    EXPECT_EQ(calls_, std::vector<std::string>{prevent_});

    SetQueueProcessing(true);
    SetQueueProcessing(false);
    EXPECT_EQ(calls_, std::vector<std::string>{prevent_}) << "the tab still connects";

    // The running connect ends later, with a cancelled code.
    tab.GetCommandQueue()->Cancel();
    ASSERT_TRUE(host_.RunUntil([&] { return tab.IsRemoteIdle(); }));
    host_.RunPending();
    EXPECT_EQ(calls_, (std::vector<std::string>{prevent_, "allow"}));
}

}  // namespace

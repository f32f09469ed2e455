#include "support/microsocks_peer.h"

#include "support/test_environment.h"

namespace ks::test {

MicrosocksPeer::MicrosocksPeer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)),
      process_(std::make_unique<PeerProcess>("microsocks", MakeTempDir("microsocks")))
{
}

MicrosocksPeer::~MicrosocksPeer() = default;

void MicrosocksPeer::Start()
{
    RetryOnPortClash([this] {
        // A new lease on each try, so a repeated block gets another port; Port() reads it from
        // here.
        lease_ = std::make_unique<PortLease>();
        std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(Port())};
        if (!user_.empty()) {
            argv.insert(argv.end(), {"-u", user_, "-P", password_});
        }
        process_->Start(argv);
        process_->WaitForPort(Port());
    });
}

void MicrosocksPeer::Stop()
{
    process_->Stop();
}

}  // namespace ks::test

#pragma once

// The account the harness's servers run as. Started as root, every server
// that drops its privileges (proftpd's sessions, nginx's workers, tinyproxy,
// dante) drops to "kstest", the system account that scripts/setup makes for
// the harness alone (sshd's tests log it in too), never to a daemon's
// account such as nobody: what the servers own (the FTP home that the tests
// fill, their temporary folders) and their processes are then within reach
// of the harness's own processes only. Started by another user, the servers
// run as that user.

#include <string>

#include <sys/types.h>

namespace ks::test {

inline constexpr char kServerAccount[] = "kstest";

struct ServerIds
{
    std::string user;
    std::string group;
    uid_t uid{};
    gid_t gid{};
};

// kstest's names and ids (its own group) when this process is root, else
// this process's own. Throws PeerError when they have no names (as root: no
// kstest; run scripts/setup).
ServerIds ServerAccount();

// Makes `path` and everything below it the servers' own, for a server that
// changes, replaces or removes what the test put there: as root, owner and
// group become kstest's; otherwise nothing changes, as the servers run as
// this user. Walks from folder handles and follows no link (a link is given
// to the account itself, never what it points to) and opens nothing but
// folders, so a FIFO stops nothing. Throws PeerError when something could
// not be handed over.
void GiveToServers(const std::string& path);

// For a folder below which root works by name in a folder of the servers'
// account (the FTP home, the SFTP start folder): as root, throws PeerError
// unless `path` and every folder above it is root's and no other account can
// put anything in its place (none that group or others can write, unless
// sticky as /tmp is). Nothing otherwise.
void RequireRootOwnedChain(const std::string& path);

}  // namespace ks::test

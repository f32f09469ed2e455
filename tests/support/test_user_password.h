#pragma once

// The random password of the SSH test user "kstest" (SshdPeer::User()):
// made and set (chpasswd) once, kept in a folder only root can reach, and
// set again (the same password) when the system's password entry no longer
// matches. Parallel tests share it through that folder, under its lock.
// Needs root.

#include <string>

namespace ks::test {

// The password, kept in /tmp/ks-test-user.
std::string TestUserPassword();

// The same, kept in `dir`. The folder is made when missing; one already
// there must be a real folder (not a link) of root's with mode 0700, else
// PeerError names it and what is wrong: another user who made it first
// would own what root writes there. The files in it are written without
// following links (a new file renamed over the old one).
std::string TestUserPasswordIn(const std::string& dir);

}  // namespace ks::test

#pragma once

// The login request's URL. User name and password are percent-encoded, their
// characters first put into code page 936 as the service expects.

#include <string>

namespace ks::launcher {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// becomes %XX with upper-case hex digits.
std::string PercentEncode(const std::string& bytes);

// A user name or password as it goes into the query.
std::string EncodeLoginField(const std::string& utf8);

// "http://" + address + the endpoint's path and query.
std::string BuildLoginUrl(const std::string& address, const std::string& user, const std::string& password);

}  // namespace ks::launcher

#pragma once

// One HTTP GET of the login URL through libcurl, as the launcher sends it:
// agent "HttpClient", the proxy from the usual environment variables,
// redirects followed, and time-outs so that a silent peer cannot keep the
// login button disabled for long.

#include <atomic>
#include <string>

namespace ks::launcher {

struct t_httpResult
{
    bool ok{false};        // the exchange completed (any status)
    long status{0};
    std::string body;      // only for status 200
    std::string error;     // libcurl's own text when !ok
};

class CHttpLoginRequest final
{
public:
    static constexpr long kConnectTimeoutSeconds = 15;
    static constexpr long kTotalTimeoutSeconds = 30;

    // Set from another thread, `cancel` ends a running request soon.
    explicit CHttpLoginRequest(const std::atomic<bool>* cancel = nullptr);

    t_httpResult Get(const std::string& url) const;

private:
    const std::atomic<bool>* cancel_;
};

}  // namespace ks::launcher

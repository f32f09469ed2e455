/*
 * Uses one libcurl easy handle per Get. The body is collected through AppendBody, and the progress
 * callback CheckCancel polls the caller's atomic flag. The outcome is folded into t_httpResult,
 * where ok means the transfer completed, whatever its HTTP status.
 */
#include "http_login_request.h"

#include <curl/curl.h>

#include <memory>

namespace ks::launcher {
namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    // Returning the full byte count tells libcurl the chunk was taken; any other value aborts the
    // transfer.
    return size * count;
}

int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // A non-zero return makes curl_easy_perform stop with CURLE_ABORTED_BY_CALLBACK. A null flag
    // never cancels.
    return (cancel && cancel->load()) ? 1 : 0;
}

}  // namespace

CHttpLoginRequest::CHttpLoginRequest(const std::atomic<bool>* cancel)
    : cancel_(cancel)
{
}

t_httpResult CHttpLoginRequest::Get(const std::string& url) const
{
    t_httpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "HttpClient");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Redirects may lead only to http or https URLs.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    // Keeps libcurl from using signals for its time-outs, since this runs on a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CheckCancel);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel_);
    // libcurl calls the progress callback only when progress is enabled, so cancellation depends
    // on this line.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The detailed error-buffer text is preferred. When libcurl left the buffer empty, the
        // generic text for the code is used.
        result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        return result;
    }
    result.ok = true;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    // A completed exchange with, for example, status 404 gives ok true, status 404 and an empty
    // body.
    if (result.status == 200) {
        result.body = std::move(body);
    }
    return result;
}

}  // namespace ks::launcher

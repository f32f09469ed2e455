#include "engine/tls_trust_store.h"

#include <gnutls/gnutls.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace {

// Where the distribution's trust store lives; GnuTLS's system trust reads
// it. Its change is what makes a reload.
constexpr const char* kSystemStoreFile = "/etc/ssl/certs/ca-certificates.crt";

// What the loaded credentials came from.
struct Source
{
    std::string file;  // SSL_CERT_FILE; empty for the system store
    dev_t device{};
    ino_t inode{};
    off_t size{-1};
    timespec modified{};

    bool operator==(const Source& o) const
    {
        return file == o.file && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

Source CurrentSource()
{
    Source source;
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file && *file) {
        source.file = file;
    }
    struct stat st;
    if (stat(source.file.empty() ? kSystemStoreFile : source.file.c_str(), &st) == 0) {
        source.device = st.st_dev;
        source.inode = st.st_ino;
        source.size = st.st_size;
        source.modified = st.st_mtim;
    }
    return source;
}

struct Cache
{
    std::mutex mutex;
    Source source;
    CTlsTrustStore::Credentials credentials;
};

Cache& GetCache()
{
    // Never destroyed: sessions may outlive static destruction's order.
    static Cache* cache = new Cache;
    return *cache;
}

CTlsTrustStore::Credentials Load(const Source& source, const CTlsTrustStore::Complaint& complain)
{
    // The credentials hold a reference to the library of their own, so they
    // can be freed whenever their last session is gone.
    const int init = gnutls_global_init();
    if (init) {
        complain(init, "gnutls_global_init", LogMessageType::Error);
        return nullptr;
    }
    gnutls_certificate_credentials_t raw = nullptr;
    int res = gnutls_certificate_allocate_credentials(&raw);
    if (res < 0) {
        complain(res, "gnutls_certificate_allocate_credentials", LogMessageType::Error);
        gnutls_global_deinit();
        return nullptr;
    }
    CTlsTrustStore::Credentials credentials(raw, [](gnutls_certificate_credentials_t c) {
        gnutls_certificate_free_credentials(c);
        gnutls_global_deinit();
    });

    const char* function;
    if (!source.file.empty()) {
        res = gnutls_certificate_set_x509_trust_file(raw, source.file.c_str(), GNUTLS_X509_FMT_PEM);
        function = "gnutls_certificate_set_x509_trust_file";
    }
    else {
        res = gnutls_certificate_set_x509_system_trust(raw);
        function = "gnutls_certificate_set_x509_system_trust";
    }
    if (res < 0) {
        complain(res, function, LogMessageType::DebugWarning);
    }
    else if (res == 0) {
        complain(0, nullptr, LogMessageType::DebugWarning);
    }
    return credentials;
}

}  // namespace

CTlsTrustStore::Credentials CTlsTrustStore::Get(const Complaint& complain)
{
    const Source source = CurrentSource();
    Cache& cache = GetCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.credentials || !(cache.source == source)) {
        cache.credentials = Load(source, complain);
        cache.source = source;
    }
    return cache.credentials;
}

/*
 * Hands out GnuTLS certificate credentials for TLS sessions. For the default anchors, one cached
 * credentials object is shared by the whole process. It is keyed by the stat identity (device,
 * inode, size, modification time) of SSL_CERT_FILE's file or the system store file, and it is
 * reloaded under a mutex when that identity changes. Roots named by the owner get a fresh object
 * on every call. Each object holds its own gnutls_global_init reference, which its deleter drops.
 * Failed or empty loads are only reported; only a failed allocation returns null.
 */
#include "engine/net/tls_trust_store.h"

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
    // When stat fails, every field keeps its default. A file that stays missing then compares
    // equal on each call, so it is not reloaded every time.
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
    // An empty SSL_CERT_FILE counts as unset.
    if (file && *file) {
        source.file = file;
    }
    struct stat st;
    if (stat(source.file.empty() ? kSystemStoreFile : source.file.c_str(), &st) == 0) {
        source.device = st.st_dev;
        source.inode = st.st_ino;
        source.size = st.st_size;
        // Nanoseconds tell apart two changes made within the same second.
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

// Credentials that hold the library's reference of their own, so they can be
// freed whenever their last session is gone.
CTlsTrustStore::Credentials Allocate(const CTlsTrustStore::Complaint& complain)
{
    // The reference is taken before allocating and dropped again if allocation fails, so each
    // credentials object pairs with exactly one init.
    const int init = gnutls_global_init();
    if (init) {
        complain(init, "gnutls_global_init", LogMessageType::Error);
        return nullptr;
    }
    gnutls_certificate_credentials_t raw = nullptr;
    const int res = gnutls_certificate_allocate_credentials(&raw);
    if (res < 0) {
        complain(res, "gnutls_certificate_allocate_credentials", LogMessageType::Error);
        gnutls_global_deinit();
        return nullptr;
    }
    // The deleter frees the credentials first and drops the reference second, so the library is
    // still initialized while they are freed.
    return CTlsTrustStore::Credentials(raw, [](gnutls_certificate_credentials_t c) {
        gnutls_certificate_free_credentials(c);
        gnutls_global_deinit();
    });
}

CTlsTrustStore::Credentials Load(const Source& source, const CTlsTrustStore::Complaint& complain)
{
    CTlsTrustStore::Credentials credentials = Allocate(complain);
    if (!credentials) {
        return nullptr;
    }
    gnutls_certificate_credentials_t raw = credentials.get();
    int res;
    const char* function;
    if (!source.file.empty()) {
        res = gnutls_certificate_set_x509_trust_file(raw, source.file.c_str(), GNUTLS_X509_FMT_PEM);
        function = "gnutls_certificate_set_x509_trust_file";
    }
    else {
        res = gnutls_certificate_set_x509_system_trust(raw);
        function = "gnutls_certificate_set_x509_system_trust";
    }
    // The set-trust calls answer the number of certificates loaded, or a negative error. A failure
    // is only a debug warning; the credentials are returned anyway, and sessions go ahead with no
    // authorities.
    if (res < 0) {
        complain(res, function, LogMessageType::DebugWarning);
    }
    else if (res == 0) {
        // Zero certificates loaded: a null function tells the complaint that the store is empty.
        complain(0, nullptr, LogMessageType::DebugWarning);
    }
    return credentials;
}

// Roots of the owner's own: a handful of certificates, loaded per session.
CTlsTrustStore::Credentials LoadRoots(const std::string& pem, const CTlsTrustStore::Complaint& complain)
{
    CTlsTrustStore::Credentials credentials = Allocate(complain);
    if (!credentials) {
        return nullptr;
    }
    int res = 0;
    // Empty PEM skips the library; `res` stays 0, so it is reported as an empty store.
    if (!pem.empty()) {
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                             static_cast<unsigned int>(pem.size())};
        res = gnutls_certificate_set_x509_trust_mem(credentials.get(), &datum, GNUTLS_X509_FMT_PEM);
    }
    if (res < 0) {
        complain(res, "gnutls_certificate_set_x509_trust_mem", LogMessageType::DebugWarning);
    }
    else if (res == 0) {
        complain(0, nullptr, LogMessageType::DebugWarning);
    }
    return credentials;
}

}  // namespace

CTlsTrustStore::Credentials CTlsTrustStore::Get(const CTlsTrustAnchors& anchors, const Complaint& complain)
{
    if (!anchors.IsDefault()) {
        // Owner roots bypass the cache and its lock entirely.
        return LoadRoots(anchors.RootsPem(), complain);
    }
    const Source source = CurrentSource();
    Cache& cache = GetCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Reloads on the first call, after a failed allocation left the cache null, or when the file's
    // identity changed. Sessions holding the old credentials keep them; only the cache's reference
    // is replaced.
    if (!cache.credentials || !(cache.source == source)) {
        cache.credentials = Load(source, complain);
        cache.source = source;
    }
    return cache.credentials;
}

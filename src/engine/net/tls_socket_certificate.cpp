// Reading the server's certificates into the records the interface shows.

#include "engine/net/tls_socket.h"

#include "engine/logger.h"
#include "engine/net/certificate.h"
#include "engine/net/socket_address.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <wx/intl.h>

namespace {

// Up to this many alternative names are looked at.
constexpr unsigned int kMaxAltNames = 10000;

// Lower-case hexadecimal byte pairs joined by ":".
wxString FormatHexBytes(const unsigned char* bytes, size_t size)
{
    // Builds the text pair by pair, so a zero size gives an empty string; the bytes 0x0a and 0xff
    // give "0a:ff".
    wxString text;
    for (size_t i = 0; i < size; ++i) {
        if (i) {
            text += ':';
        }
        text += wxString::Format("%.2x", bytes[i]);
    }
    return text;
}

wxDateTime ToDateTime(time_t time)
{
    // The GnuTLS time getters answer (time_t)-1 when they fail; that becomes a default (invalid)
    // wxDateTime, so the record shows no date instead of a time one second before the epoch.
    return time == static_cast<time_t>(-1) ? wxDateTime() : wxDateTime(time);
}

wxString Fingerprint(gnutls_x509_crt_t crt, gnutls_digest_algorithm_t algorithm)
{
    // On entry `size` is the buffer's capacity and on return the digest's length (32 for SHA-256,
    // 20 for SHA-1). Any failure gives an empty fingerprint rather than failing the whole record.
    unsigned char digest[99];
    size_t size = sizeof(digest);
    if (gnutls_x509_crt_get_fingerprint(crt, algorithm, digest, &size) != 0) {
        return wxString();
    }
    return FormatHexBytes(digest, size);
}

std::vector<wxString> GetCertificateAltNames(gnutls_x509_crt_t crt)
{
    std::vector<wxString> names;
    char buffer[4095];
    for (unsigned int i = 0; i < kMaxAltNames; ++i) {
        // Reset before every call, because each call overwrites it with the length of the name it
        // returned.
        size_t size = sizeof(buffer);
        const int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buffer, &size, nullptr);
        // A name too long for the buffer is skipped and the next index is tried. Any other
        // negative code, such as the one past the last name, ends the loop.
        if (type == GNUTLS_E_SHORT_MEMORY_BUFFER) {
            continue;
        }
        if (type < 0) {
            break;
        }
        wxString name;
        // Only DNS, e-mail and IP entries are kept. An IP entry arrives as raw address bytes for
        // FormatSocketAddress. Other types, and any entry that formats to empty text, are dropped.
        if (type == GNUTLS_SAN_DNSNAME || type == GNUTLS_SAN_RFC822NAME) {
            name = wxString::FromUTF8(buffer, size);
        }
        else if (type == GNUTLS_SAN_IPADDRESS) {
            name = FormatSocketAddress(reinterpret_cast<const unsigned char*>(buffer), size);
        }
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

bool CTlsSocket::ExtractCertificate(const unsigned char* der, unsigned int size, CCertificate& certificate)
{
    gnutls_x509_crt_t crt;
    // This fails before a guard exists, so nothing needs to be freed here.
    if (gnutls_x509_crt_init(&crt)) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Could not initialize structure for peer certificates, gnutls_x509_crt_init failed"));
        return false;
    }
    // From here on, every return, including each failure below, deinitializes the structure.
    struct crt_guard
    {
        gnutls_x509_crt_t crt;
        ~crt_guard() { gnutls_x509_crt_deinit(crt); }
    } guard{crt};

    // The cast only fits GnuTLS's datum type, whose data pointer is not const.
    const gnutls_datum_t datum{const_cast<unsigned char*>(der), size};
    if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER)) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Could not import peer certificates, gnutls_x509_crt_import failed"));
        return false;
    }

    const wxDateTime activationTime = ToDateTime(gnutls_x509_crt_get_activation_time(crt));
    const wxDateTime expirationTime = ToDateTime(gnutls_x509_crt_get_expiration_time(crt));

    // A serial that does not fit in 40 bytes, or a failed read, leaves the serial empty; the
    // record is still built.
    unsigned char serialBytes[40];
    size_t serialSize = sizeof(serialBytes);
    const wxString serial = gnutls_x509_crt_get_serial(crt, serialBytes, &serialSize) == 0
                                ? FormatHexBytes(serialBytes, serialSize)
                                : wxString();

    unsigned int bits = 0;
    // A negative result is an error code: the name stays empty and `bits` goes into the record as
    // it stands.
    const int pkAlgorithm = gnutls_x509_crt_get_pk_algorithm(crt, &bits);
    wxString pkAlgorithmName;
    if (pkAlgorithm >= 0) {
        const char* name = gnutls_pk_algorithm_get_name(static_cast<gnutls_pk_algorithm_t>(pkAlgorithm));
        pkAlgorithmName = name ? wxString::FromUTF8(name) : wxString();
    }
    const int signAlgorithm = gnutls_x509_crt_get_signature_algorithm(crt);
    wxString signAlgorithmName;
    if (signAlgorithm >= 0) {
        const char* name = gnutls_sign_get_name(static_cast<gnutls_sign_algorithm_t>(signAlgorithm));
        signAlgorithmName = name ? wxString::FromUTF8(name) : wxString();
    }

    // Two calls: the first, with no buffer, should answer GNUTLS_E_SHORT_MEMORY_BUFFER and the
    // size. Any other answer gives empty text and is logged only when nonzero. The second call
    // fills a buffer one byte larger, leaving room for the terminator. Afterwards `dnSize` holds
    // the length without the terminator.
    const auto readDn = [this, crt](int (*get)(gnutls_x509_crt_t, char*, size_t*), const char* function) {
        size_t dnSize = 0;
        int res = get(crt, nullptr, &dnSize);
        if (res != GNUTLS_E_SHORT_MEMORY_BUFFER) {
            if (res) {
                LogError(res, function);
            }
            return wxString();
        }
        std::vector<char> dn(dnSize + 1);
        res = get(crt, dn.data(), &dnSize);
        if (res) {
            LogError(res, function);
            return wxString();
        }
        return wxString::FromUTF8(dn.data(), dnSize);
    };

    // An empty subject aborts, and so does an empty issuer below. After a library error, readDn
    // has already logged the code, so two lines reach the log.
    const wxString subject = readDn(gnutls_x509_crt_get_dn, "gnutls_x509_crt_get_dn");
    if (subject.empty()) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Could not get distinguished name of certificate subject, gnutls_x509_get_dn failed"));
        return false;
    }

    // Having no alternative names is not an error.
    const std::vector<wxString> altNames = GetCertificateAltNames(crt);

    const wxString issuer = readDn(gnutls_x509_crt_get_issuer_dn, "gnutls_x509_crt_get_issuer_dn");
    if (issuer.empty()) {
        m_logger.LogMessage(
            LogMessageType::Error,
            _("Could not get distinguished name of certificate issuer, gnutls_x509_get_issuer_dn failed"));
        return false;
    }

    const wxString sha256 = Fingerprint(crt, GNUTLS_DIG_SHA256);
    const wxString sha1 = Fingerprint(crt, GNUTLS_DIG_SHA1);

    // `certificate` is assigned only here, so every false return leaves it untouched.
    certificate = CCertificate(der, size, activationTime, expirationTime, serial, pkAlgorithmName,
                               static_cast<int>(bits), signAlgorithmName, sha256, sha1, issuer, subject, altNames);
    return true;
}

wxString CTlsSocket::ListTlsCiphers(wxString priority)
{
    if (priority.empty()) {
        // The header then names the priority actually used rather than an empty one.
        priority = DefaultPriority();
    }

    wxString list = wxString::Format("Ciphers for %s:\n", priority);

    const wxScopedCharBuffer text = priority.utf8_str();
    gnutls_priority_t cache;
    const char* errorPosition = nullptr;
    int res = gnutls_priority_init(&cache, text.data(), &errorPosition);
    if (res < 0) {
        // The failing point lies within `text`, which is still held here.
        list += wxString::Format("gnutls_priority_init failed with code %d: %s", res,
                                 errorPosition ? wxString::FromUTF8(errorPosition) : wxString("Unknown error"));
        // No priority cache exists on this path, so there is nothing to deinitialize.
        return list;
    }

    for (unsigned int i = 0;; ++i) {
        unsigned int index = 0;
        res = gnutls_priority_get_cipher_suite_index(cache, i, &index);
        // The end of the list.
        if (res == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
            break;
        }
        // An index the library cannot map is skipped.
        if (res == GNUTLS_E_UNKNOWN_CIPHER_SUITE) {
            continue;
        }
        unsigned char id[2]{};
        gnutls_protocol_t version{};
        const char* name = gnutls_cipher_suite_info(index, id, nullptr, nullptr, nullptr, &version);
        if (name) {
            const char* versionName = gnutls_protocol_get_name(version);
            // One line per suite: the name padded to 50 columns, the suite's two identifier bytes
            // in hex, and the protocol version the library reports for it.
            list += wxString::Format("%-50s    0x%02x, 0x%02x    %s\n", wxString::FromUTF8(name), id[0], id[1],
                                     versionName ? wxString::FromUTF8(versionName) : wxString());
        }
    }
    gnutls_priority_deinit(cache);
    return list;
}

wxString ListTlsCiphers(const wxString& priority)
{
    // Lets callers list ciphers without naming the class.
    return CTlsSocket::ListTlsCiphers(priority);
}

#include "ksputtygen/pem_key_reader.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "ksputtygen/ssh_wire.h"

namespace ks::keygen {
namespace {

// Owns the numbers GnuTLS hands out.
class Datum
{
public:
    ~Datum() { gnutls_free(d_.data); }
    gnutls_datum_t* operator&() { return &d_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(d_.data), d_.size}; }

private:
    gnutls_datum_t d_{nullptr, 0};
};

// A big-endian number of exactly `width` bytes (GnuTLS may add or drop
// leading zeros).
std::string FixedWidth(std::string_view number, size_t width)
{
    while (number.size() > width && number.front() == '\0') {
        number.remove_prefix(1);
    }
    return std::string(width - std::min(width, number.size()), '\0') + std::string(number);
}

std::optional<KeyMaterial> RsaMaterial(gnutls_x509_privkey_t key, std::string& error)
{
    Datum n, e, d, p, q, u, e1, e2;
    if (gnutls_x509_privkey_export_rsa_raw2(key, &n, &e, &d, &p, &q, &u, &e1, &e2) != GNUTLS_E_SUCCESS) {
        error = "Cannot read the RSA key";
        return std::nullopt;
    }
    KeyMaterial material;
    material.type = "ssh-rsa";
    WireWriter pub;
    pub.String("ssh-rsa");
    pub.Mpint(e.View());
    pub.Mpint(n.View());
    material.publicBlob = pub.Bytes();
    // GnuTLS's coefficient is q^-1 mod p, which is OpenSSH's iqmp.
    WireWriter priv;
    priv.Mpint(n.View());
    priv.Mpint(e.View());
    priv.Mpint(d.View());
    priv.Mpint(u.View());
    priv.Mpint(p.View());
    priv.Mpint(q.View());
    material.privateFields = priv.Bytes();
    return material;
}

std::optional<KeyMaterial> EcdsaMaterial(gnutls_x509_privkey_t key, std::string& error)
{
    gnutls_ecc_curve_t curve;
    Datum x, y, k;
    if (gnutls_x509_privkey_export_ecc_raw(key, &curve, &x, &y, &k) != GNUTLS_E_SUCCESS) {
        error = "Cannot read the ECDSA key";
        return std::nullopt;
    }
    std::string name;
    size_t width = 0;
    switch (curve) {
    case GNUTLS_ECC_CURVE_SECP256R1: name = "nistp256"; width = 32; break;
    case GNUTLS_ECC_CURVE_SECP384R1: name = "nistp384"; width = 48; break;
    case GNUTLS_ECC_CURVE_SECP521R1: name = "nistp521"; width = 66; break;
    default:
        error = "Unsupported elliptic curve";
        return std::nullopt;
    }
    std::string point = "\x04" + FixedWidth(x.View(), width) + FixedWidth(y.View(), width);
    KeyMaterial material;
    material.type = "ecdsa-sha2-" + name;
    WireWriter pub;
    pub.String(material.type);
    pub.String(name);
    pub.String(point);
    material.publicBlob = pub.Bytes();
    WireWriter priv;
    priv.String(name);
    priv.String(point);
    priv.Mpint(k.View());
    material.privateFields = priv.Bytes();
    return material;
}

std::optional<KeyMaterial> Ed25519Material(gnutls_x509_privkey_t key, std::string& error)
{
    gnutls_ecc_curve_t curve;
    Datum x, k;
    if (gnutls_x509_privkey_export_ecc_raw(key, &curve, &x, nullptr, &k) != GNUTLS_E_SUCCESS ||
        curve != GNUTLS_ECC_CURVE_ED25519) {
        error = "Cannot read the Ed25519 key";
        return std::nullopt;
    }
    std::string publicKey = FixedWidth(x.View(), 32);
    KeyMaterial material;
    material.type = "ssh-ed25519";
    WireWriter pub;
    pub.String("ssh-ed25519");
    pub.String(publicKey);
    material.publicBlob = pub.Bytes();
    WireWriter priv;
    priv.String(publicKey);
    priv.String(FixedWidth(k.View(), 32) + publicKey);
    material.privateFields = priv.Bytes();
    return material;
}

}  // namespace

std::optional<KeyMaterial> ReadPemKey(const std::string& text, const std::string& password, std::string& error)
{
    gnutls_x509_privkey_t key;
    if (gnutls_x509_privkey_init(&key) != GNUTLS_E_SUCCESS) {
        error = "Out of memory";
        return std::nullopt;
    }
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), unsigned(text.size())};
    int rc = gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, password.empty() ? nullptr : password.c_str(),
                                         password.empty() ? GNUTLS_PKCS_PLAIN : 0);
    std::optional<KeyMaterial> material;
    if (rc != GNUTLS_E_SUCCESS) {
        error = rc == GNUTLS_E_DECRYPTION_FAILED
                    ? "Wrong password"
                    : std::string("Cannot read the key: ") + gnutls_strerror(rc);
    } else {
        switch (gnutls_x509_privkey_get_pk_algorithm2(key, nullptr)) {
        case GNUTLS_PK_RSA: material = RsaMaterial(key, error); break;
        case GNUTLS_PK_ECDSA: material = EcdsaMaterial(key, error); break;
        case GNUTLS_PK_EDDSA_ED25519: material = Ed25519Material(key, error); break;
        default: error = "Unsupported key type"; break;
        }
    }
    gnutls_x509_privkey_deinit(key);
    return material;
}

}  // namespace ks::keygen

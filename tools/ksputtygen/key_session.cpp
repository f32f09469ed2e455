#include "ksputtygen/key_session.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include "common/key_text.h"
#include "ksputtygen/openssh_key.h"
#include "ksputtygen/pem_key_reader.h"

namespace ks::keygen {
namespace {

constexpr size_t kMaxKeyFileSize = 1 << 20;

std::string Success(const std::string& text = {})
{
    return "0" + text;
}

std::string Failure(const std::string& reason)
{
    return "2" + reason;
}

void Wipe(std::string& secret)
{
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        p[i] = 0;
    }
    secret.clear();
}

struct KeyFree
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

// An encrypted OpenSSH key: libssh decrypts it and exports it again without
// a password, in OpenSSH's or in PKCS#8 form.
std::optional<KeyMaterial> DecryptOpenSshKey(const std::string& text, const std::string& password, std::string& error)
{
    ssh_key raw = nullptr;
    if (ssh_pki_import_privkey_base64(text.c_str(), password.c_str(), nullptr, nullptr, &raw) != SSH_OK) {
        error = "Wrong password or damaged key file";
        return std::nullopt;
    }
    std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
    char* exported = nullptr;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &exported) != SSH_OK) {
        // libssh cannot export RSA keys it read from this format.
        error = "Cannot convert this password-protected key; remove its password with \"ssh-keygen -p\" instead";
        return std::nullopt;
    }
    std::string plain = exported;
    std::memset(exported, 0, plain.size());
    ssh_string_free_char(exported);
    std::optional<KeyMaterial> material = InspectKeyFile(plain).kind == KeyFileKind::OpenSsh
                                              ? ReadOpenSshKey(plain, error)
                                              : ReadPemKey(plain, {}, error);
    Wipe(plain);
    return material;
}

bool WriteFileSecret(const std::string& path, const std::string& text, std::string& error)
{
    std::string temporary = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(ok ? errno : savedErrno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

KeySession::~KeySession()
{
    ForgetPassword();
}

std::string KeySession::Handle(const std::string& line)
{
    size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == "file") {
        return SelectFile(argument);
    }
    if (word == "password") {
        ForgetPassword();
        password_ = argument;
        return Success();
    }
    if (word == "write") {
        return Write(argument);
    }
    if (word != "encrypted" && word != "load" && word != "comment" && word != "data") {
        return Failure("Unknown command: " + word);
    }
    if (path_.empty()) {
        return Failure("No key file selected");
    }
    if (word == "encrypted") {
        return Success(info_.encrypted ? "1" : "0");
    }
    if (word == "load") {
        return Load();
    }
    if (!loaded_) {
        return Failure("No key loaded");
    }
    return Success(word == "comment" ? loaded_->comment : loaded_->data);
}

std::string KeySession::SelectFile(const std::string& path)
{
    path_.clear();
    text_.clear();
    loaded_.reset();
    ForgetPassword();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Failure("Cannot open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    if (text.size() > kMaxKeyFileSize) {
        return Failure("Not a private key file");
    }
    KeyFileInfo info = InspectKeyFile(text);
    if (info.kind == KeyFileKind::NotAKey) {
        return Failure("Not a private key file");
    }
    path_ = path;
    text_ = text;
    info_ = info;
    return Success(info.kind == KeyFileKind::OpenSsh ? "0" : "1");
}

std::string KeySession::Load()
{
    loaded_.reset();
    std::string error;
    std::optional<KeyMaterial> material;
    if (info_.kind == KeyFileKind::OpenSsh) {
        material = info_.encrypted ? DecryptOpenSshKey(text_, password_, error) : ReadOpenSshKey(text_, error);
    } else {
        material = ReadPemKey(text_, info_.encrypted ? password_ : std::string(), error);
    }
    if (!material) {
        return Failure(error);
    }
    LoadedKey loaded;
    loaded.fileText = WriteOpenSshKey(*material);
    loaded.comment = material->comment;
    // The result must be a key that libssh (and so zovozo) loads.
    ssh_key raw = nullptr;
    if (ssh_pki_import_privkey_base64(loaded.fileText.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK) {
        return Failure("The key cannot be used for SFTP logins");
    }
    std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
    loaded.data = tools::KeyFingerprintText(key.get());
    loaded_ = std::move(loaded);
    return Success();
}

std::string KeySession::Write(const std::string& path)
{
    if (!loaded_) {
        return Failure("No key loaded");
    }
    if (path.empty()) {
        return Failure("No file name given");
    }
    std::string error;
    if (!WriteFileSecret(path, loaded_->fileText, error)) {
        return Failure(error);
    }
    return Success();
}

void KeySession::ForgetPassword()
{
    Wipe(password_);
}

}  // namespace ks::keygen
